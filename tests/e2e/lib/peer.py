#!/usr/bin/env python3
"""Peers that misbehave on purpose, each bounded in time.

  peer.py MODE [ARG] [--seconds S] [--port P]

Network modes listen on 127.0.0.1, print "port P" first, and on SIGTERM or at
the end of S seconds print what they got:
  close       accepts every connection and closes it at once
  reset N     reads N bytes of each connection, then resets it (SO_LINGER 0)
  noread      a small receive buffer, never reads, never closes
  noclose     reads everything, never closes
  count       reads each connection to its end, then closes it
  slow        reads 100 bytes every 50 ms and closes at the end of each connection
  endfirst N  ends its side at once, reads nothing for 0.3 s, then N bytes, then resets
  resetlater S  reads everything, and resets each connection S seconds after it came
  full        never accepts, its queue full: a connect is never answered
Print server modes (HTTP on 127.0.0.1, every connection served on its own):
  http-header   answers a request with a status line, then header lines without end
  http-body     answers with an IPP header, then attributes without end
  http-garbage  answers a request with bytes that are not HTTP, then closes
  http-silent   reads every request, never answers
FIFO modes open PATH for reading, print "reading" once they hold it:
  fifo-slow PATH OUT   a 4 KiB pipe, 100 bytes every 50 ms appended to OUT, to the writer's end
  fifo-stall PATH      a 4 KiB pipe, reads 4 KiB and then nothing
  fifo-leave PATH N    reads N bytes and goes
The report: "connections C", then one line per connection "I: B bytes, ENDING"
(ENDING: "closed by the writer", "open") and "bytes HEX-OF-THE-FIRST-64".
"""
import fcntl
import os
import selectors
import signal
import socket
import sys
import threading
import time

F_SETPIPE_SZ = 1031


def main():
    args = sys.argv[1:]
    seconds = 30.0
    if "--seconds" in args:
        i = args.index("--seconds")
        seconds = float(args[i + 1])
        del args[i:i + 2]
    port = 0  # any free one, unless the same peer is to be found again at its address
    if "--port" in args:
        i = args.index("--port")
        port = int(args[i + 1])
        del args[i:i + 2]
    mode = args[0]
    deadline = time.monotonic() + seconds
    stop = []
    signal.signal(signal.SIGTERM, lambda *_: stop.append(1))
    if mode.startswith("fifo-"):
        return fifo(mode, args[1:], deadline, stop)
    if mode.startswith("http-"):
        return http(mode, deadline, stop)

    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    if mode == "noread":  # inherited by every accepted socket: the window closes soon
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1024)
    listener.bind(("127.0.0.1", port))
    if mode == "full":  # a queue of one, filled: a new connect waits for an answer that never comes
        listener.listen(0)
        held = []
        for _ in range(3):
            c = socket.socket()
            c.setblocking(False)
            try:
                c.connect(listener.getsockname())
            except BlockingIOError:
                pass
            held.append(c)
        time.sleep(0.3)
        print("port", listener.getsockname()[1], flush=True)
        while not stop and time.monotonic() < deadline:
            time.sleep(0.05)
        print("connections 0", flush=True)
        return 0
    listener.listen(64)
    print("port", listener.getsockname()[1], flush=True)
    sel = selectors.DefaultSelector()
    sel.register(listener, selectors.EVENT_READ)
    conns = []  # [socket, bytes, ending]
    held = []
    limit = int(args[1]) if mode in ("reset", "endfirst") else 0
    later = float(args[1]) if mode == "resetlater" else 0.0
    while not stop and time.monotonic() < deadline:
        for key, _ in sel.select(0.05):
            if key.fileobj is listener:
                s, _ = listener.accept()
                c = [s, bytearray(), "open"]
                conns.append(c)
                if mode == "close":
                    s.close()
                    c[2] = "closed by the peer at once"
                elif mode == "noread":
                    held.append(s)
                else:
                    if mode == "endfirst":
                        s.shutdown(socket.SHUT_WR)
                        time.sleep(0.3)  # the writer's job is in our buffer by now
                    c.append(time.monotonic())
                    sel.register(s, selectors.EVENT_READ, c)
                continue
            c = key.data
            s = c[0]
            want = 100 if mode == "slow" else (limit - len(c[1]) if limit else 65536)
            try:
                data = s.recv(max(want, 1))
            except OSError as e:
                data, c[2] = b"", "error " + e.strerror
            c[1] += data
            if mode == "slow":
                time.sleep(0.05)
            if limit and len(c[1]) >= limit:
                s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\1\0\0\0\0\0\0\0")
                sel.unregister(s)
                s.close()
                c[2] = "reset by the peer"
            elif not data:
                sel.unregister(s)
                if c[2] == "open":
                    c[2] = "closed by the writer"
                if mode != "noclose":
                    s.close()
                else:
                    held.append(s)
        for c in conns:
            if later and c[2] == "open" and time.monotonic() > c[3] + later:
                c[0].setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\1\0\0\0\0\0\0\0")
                sel.unregister(c[0])
                c[0].close()
                c[2] = "reset by the peer"
    print("connections", len(conns))
    for i, (_, data, ending, *_) in enumerate(conns, 1):
        print(f"{i}: {len(data)} bytes, {ending}")
    print("bytes", b"".join(c[1] for c in conns)[:64].hex(), flush=True)


def http(mode, deadline, stop):
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    listener.settimeout(0.05)
    print("port", listener.getsockname()[1], flush=True)
    conns = []  # [bytes read, bytes sent, ending]

    def serve(s, c):
        s.settimeout(0.05)
        answered = False
        try:
            while not stop and time.monotonic() < deadline:
                try:
                    data = s.recv(65536)
                    if not data:
                        c[2] = "closed by the client"
                        return
                    c[0] += len(data)
                except socket.timeout:
                    pass
                if mode == "http-silent" or (answered and mode == "http-garbage"):
                    continue
                if not answered:
                    if mode == "http-header":
                        s.sendall(b"HTTP/1.1 200 OK\r\n")
                    elif mode == "http-body":
                        s.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\n"
                                  b"Content-Length: 1000000000000\r\n\r\n"
                                  b"\x02\x00\x00\x00\x00\x00\x00\x01\x01")
                    else:
                        s.sendall(b"\x00\x01garbage, not a print server\r\n\r\n" * 4)
                        s.shutdown(socket.SHUT_WR)
                        c[2] = "answered garbage and ended its side"
                    answered = True
                    continue
                # About 100 KB a second, so that what the client keeps of it stays small.
                for _ in range(10):
                    if mode == "http-header":
                        chunk = b"X-Fill: " + b"a" * 90 + b"\r\n"
                    else:  # one more keyword attribute of the operation group
                        chunk = b"\x44\x00\x04fill\x00\x5c" + b"a" * 92
                    s.sendall(chunk)
                    c[1] += len(chunk)
                time.sleep(0.01)
        except OSError as e:
            c[2] = "ended by the client (" + e.strerror + ")"
        finally:
            s.close()

    threads = []
    while not stop and time.monotonic() < deadline:
        try:
            s, _ = listener.accept()
        except socket.timeout:
            continue
        c = [0, 0, "open"]
        conns.append(c)
        t = threading.Thread(target=serve, args=(s, c), daemon=True)
        t.start()
        threads.append(t)
    stop.append(1)
    for t in threads:
        t.join(1)
    print("connections", len(conns))
    for i, (got, sent, ending) in enumerate(conns, 1):
        print(f"{i}: {got} bytes read, {sent} sent, {ending}")
    sys.stdout.flush()


def fifo(mode, args, deadline, stop):
    path = args[0]
    fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
    try:
        fcntl.fcntl(fd, F_SETPIPE_SZ, 4096)
    except OSError:
        pass
    print("reading", flush=True)
    out = open(args[1], "ab") if mode == "fifo-slow" else None
    got, seen_writer, last, started = 0, False, 0.0, time.monotonic()
    leave = int(args[1]) if mode == "fifo-leave" else None
    while not stop and time.monotonic() < deadline:
        if mode == "fifo-stall" and got >= 4096:
            time.sleep(0.05)
            continue
        want = 100 if mode == "fifo-slow" else 4096 - got if mode == "fifo-stall" else 4096
        if leave is not None:
            want = min(want, leave - got)
        try:
            data = os.read(fd, want)
        except BlockingIOError:
            time.sleep(0.01)
            continue
        if data:
            seen_writer = True
            last = time.monotonic()
            got += len(data)
            if out:
                out.write(data)
                out.flush()
            if leave is not None and got >= leave:
                break
        elif seen_writer and time.monotonic() - last > 0.5:
            break  # the writer closed and did not come back (a writer may reopen between presses)
        elif not seen_writer and time.monotonic() > started + 10:
            break  # no writer came
        else:
            time.sleep(0.01)
        if mode == "fifo-slow":
            time.sleep(0.05)
    os.close(fd)
    print("bytes", got, flush=True)


if __name__ == "__main__":
    main()
