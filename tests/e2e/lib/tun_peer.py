#!/usr/bin/env python3
"""A printer's network stack made by hand, for what a normal socket cannot do.

  tun_peer.py MODE [--after-ms N] -- COMMAND...

Run as root in a network namespace of its own (unshare -n): it makes a TUN
device, answers for 10.9.9.2 port 9100 itself, runs COMMAND (which writes to
socket://10.9.9.2:9100), and prints what happened:
  "command exit E", "bytes B", then one line per segment it sent after the data.

It takes every byte (acknowledges them), reads none of them, and when the writer
ends its side:
  close        ends its own (FIN) and nothing more: a printer that read everything
  close-reset  ends its own, then N ms later resets (RST), as a stack does that
               closes with bytes its program never read, in the round trip before
               the writer's acknowledgement of its end reaches it
"""
import fcntl
import os
import select
import struct
import subprocess
import sys
import threading
import time

TUNSETIFF = 0x400454CA
IFF_TUN, IFF_NO_PI = 0x0001, 0x1000
US, PEER, PORT = "10.9.9.1", "10.9.9.2", 9100
FIN, SYN, RST, PSH, ACK = 0x01, 0x02, 0x04, 0x08, 0x10


def checksum(data):
    if len(data) % 2:
        data += b"\0"
    s = sum(struct.unpack(f"!{len(data) // 2}H", data))
    while s >> 16:
        s = (s & 0xFFFF) + (s >> 16)
    return ~s & 0xFFFF


def ip(a):
    return bytes(int(x) for x in a.split("."))


def segment(sport, dport, seq, ack, flags):
    tcp = struct.pack("!HHIIBBHHH", sport, dport, seq & 0xFFFFFFFF, ack & 0xFFFFFFFF, 5 << 4, flags, 65535, 0, 0)
    pseudo = ip(PEER) + ip(US) + struct.pack("!BBH", 0, 6, len(tcp))
    tcp = tcp[:16] + struct.pack("!H", checksum(pseudo + tcp)) + tcp[18:]
    head = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(tcp), 0, 0x4000, 64, 6, 0, ip(PEER), ip(US))
    head = head[:10] + struct.pack("!H", checksum(head)) + head[12:]
    return head + tcp


def main():
    args = sys.argv[1:]
    cut = args.index("--")
    opts, command = args[:cut], args[cut + 1:]
    mode = opts[0]
    after = int(opts[opts.index("--after-ms") + 1]) / 1000 if "--after-ms" in opts else 0.0

    tun = os.open("/dev/net/tun", os.O_RDWR)
    fcntl.ioctl(tun, TUNSETIFF, struct.pack("16sH", b"qvtun0", IFF_TUN | IFF_NO_PI))
    for c in (["ip", "link", "set", "lo", "up"], ["ip", "addr", "add", US + "/24", "dev", "qvtun0"],
              ["ip", "link", "set", "qvtun0", "up"]):
        subprocess.run(c, check=True)

    state = {"bytes": 0, "said": [], "done": False}

    def serve():
        ours = 1000  # our next sequence number
        theirs = None
        while not state["done"]:
            if not select.select([tun], [], [], 0.05)[0]:
                continue
            packet = os.read(tun, 65536)
            if len(packet) < 40 or packet[0] >> 4 != 4 or packet[9] != 6:
                continue
            hl = (packet[0] & 15) * 4
            sport, dport, seq, _, off, flags = struct.unpack("!HHIIBB", packet[hl:hl + 14])
            if dport != PORT:
                continue
            data = len(packet) - hl - (off >> 4) * 4
            send = lambda s, a, f: os.write(tun, segment(PORT, sport, s, a, f))
            if flags & SYN:
                theirs = seq + 1
                send(ours, theirs, SYN | ACK)
                ours += 1
                continue
            if theirs is None or flags & RST:
                continue
            if data and seq == theirs:
                theirs += data
                state["bytes"] += data
            if flags & FIN and seq + data == theirs:
                theirs += 1
                send(ours, theirs, FIN | ACK)
                state["said"].append("FIN")
                ours += 1
                if mode == "close-reset":
                    time.sleep(after)
                    send(ours, 0, RST)
                    state["said"].append(f"RST {int(after * 1000)} ms later")
                continue
            if data:
                send(ours, theirs, ACK)

    t = threading.Thread(target=serve, daemon=True)
    t.start()
    r = subprocess.run(command, timeout=60)
    state["done"] = True
    t.join()
    print(f"command exit {r.returncode}")
    print(f"bytes {state['bytes']}")
    for s in state["said"]:
        print(s)


if __name__ == "__main__":
    main()
