#!/usr/bin/env python3
"""The examples the documents mark, as one JSON list, for tests/e2e/doc_examples.sh; with
--run, each run and compared; with --rendered, each output as the rendered document shows it.

Markdown:  <!-- example [lang=zh|C] [exit=N] [model=M] [device=ADDR]...   (then setup lines, then -->)
           before a fenced block of commands; <!-- output --> before the fenced block of what they
           print; <!-- file NAME --> before a fenced block that is the content of the file NAME.
scdoc:     the same words on comment lines: "; example ...", "; SETUP LINE"..., "; output", "; file NAME".
The examples of one document share a folder, in the order they appear.
"""
import json
import os
import re
import sys


def blocks(lines, start):
    """The fenced block that starts at or after line start: (content, index after it)."""
    i = start
    while i < len(lines) and not lines[i].startswith("```"):
        i += 1
    if i == len(lines):
        raise SystemExit(f"a marker at line {start} has no fenced block after it")
    j = i + 1
    while j < len(lines) and not lines[j].startswith("```"):
        j += 1
    return "".join(l + "\n" for l in lines[i + 1:j]), j + 1, i + 1


def parse(path):
    lines = open(path, encoding="utf-8").read().split("\n")
    scd = path.endswith(".scd")
    out, i = [], 0
    lang = "zh" if ("zh_CN" in path or "/guide/" in path) else "C"
    while i < len(lines):
        line = lines[i]
        if scd:
            m = re.match(r"^; (example|output|file)\b ?(.*)$", line)
        else:
            m = re.match(r"^<!-- (example|output|file)\b ?(.*?)(-->)?$", line.strip())
        if not m:
            i += 1
            continue
        kind, words = m.group(1), m.group(2).strip()
        setup = []
        i += 1
        if kind == "example":
            if scd:
                while i < len(lines) and lines[i].startswith("; ") and not re.match(r"^; (example|output|file)\b", lines[i]):
                    setup.append(lines[i][2:]); i += 1
            elif not m.group(3):
                while i < len(lines) and lines[i].strip() != "-->":
                    setup.append(lines[i]); i += 1
                i += 1
        text, i, at = blocks(lines, i)
        if scd:
            text = text.replace("\\\\", "\\")  # scdoc writes a backslash twice
        if kind == "example":
            opts = {"lang": lang, "exit": "0", "model": "rx42", "device": []}
            for w in words.split():
                k, _, v = w.partition("=")
                if k == "device":
                    opts["device"].append(v)
                else:
                    opts[k] = v
            out.append({"doc": path, "line": at, "kind": "example", "commands": text, "setup": setup, **opts})
        elif kind == "output":
            if not out or out[-1]["kind"] != "example" or "output" in out[-1]:
                raise SystemExit(f"{path}:{at}: an output with no example before it")
            out[-1]["output"] = text
        else:
            out.append({"doc": path, "line": at, "kind": "file", "name": words, "content": text})
    return out


def matches(want, got):
    """Line by line; a … in a line of want stands for any text (times, sizes that vary)."""
    # Columns are padded to the longest device name: the printers that stand in have other names.
    w, g = (re.sub(" +", " ", t).rstrip("\n").split("\n") for t in (want, got))
    if len(w) != len(g):
        return False
    return all(re.fullmatch(".*".join(map(re.escape, a.split("…"))), b) for a, b in zip(w, g))


def start_device(qvset, model, addr, folder, n):
    """A virtual printer standing for addr: (process, address to use instead)."""
    import subprocess
    import time
    if addr.startswith("socket://"):
        err = open(os.path.join(folder, f".printer{n}.err"), "w+")
        p = subprocess.Popen([qvset, "emulate", "-m", model, "--listen", "127.0.0.1:0"],
                             stdout=subprocess.DEVNULL, stderr=err)
        for _ in range(100):
            err.seek(0)
            m = re.search(r"listening on 127\.0\.0\.1:(\d+)", err.read())
            if m:
                return p, f"socket://127.0.0.1:{m.group(1)}"
            time.sleep(0.05)
    else:
        link = os.path.join(folder, f".printer{n}")
        p = subprocess.Popen([qvset, "emulate", "-m", model, "--link", link],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if os.path.islink(link):
                return p, link
            time.sleep(0.05)
    p.kill()
    raise RuntimeError(f"no virtual printer for {addr}")


def run(qvset, scratch, docs):
    """Runs every example; prints 'ok<TAB>name' or 'FAIL<TAB>name<TAB>why' a line."""
    import subprocess
    env = dict(os.environ)
    env["PATH"] = os.path.dirname(qvset) + os.pathsep + env["PATH"]
    for k in ("LC_ALL", "LC_MESSAGES", "QVSET_DEVICE"):
        env.pop(k, None)
    for e in (e for p in docs for e in parse(p)):
        folder = os.path.join(scratch, e["doc"].replace("/", "_"))
        os.makedirs(folder, exist_ok=True)
        if e["kind"] == "file":
            with open(os.path.join(folder, e["name"]), "w", encoding="utf-8") as f:
                f.write(e["content"])
            continue
        name = f'{e["doc"]}:{e["line"]}: {e["commands"].strip().splitlines()[0]}'
        env["LANG"] = "zh_CN.UTF-8" if e["lang"] == "zh" else "C.UTF-8"
        printers, swaps = [], []
        try:
            for n, addr in enumerate(e["device"]):
                p, instead = start_device(qvset, e["model"], addr, folder, n)
                printers.append(p)
                swaps.append((addr, instead))
            commands = e["commands"]
            for addr, instead in swaps:
                commands = commands.replace(addr, instead)
            if e["setup"]:
                subprocess.run(["bash", "-c", "\n".join(e["setup"])], cwd=folder, env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
            r = subprocess.run(["bash", "-c", commands], cwd=folder, env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, timeout=30)
            got = r.stdout.decode("utf-8", "replace")
            for addr, instead in swaps:
                got = got.replace(instead, addr)
            why = []
            if str(r.returncode) != e["exit"]:
                why.append(f'exit status {r.returncode}, the document says {e["exit"]}')
            if "output" in e and not matches(e["output"], got):
                why.append("output differs:\n--- the document\n" + e["output"] + "--- qvset\n" + got)
            glued = [l for l in e.get("output", "").split("\n") if re.search(r"\S…|…[^\s，。]", l)]
            if glued:
                why.append("a … stands for a column's spaces: write them as qvset prints them: " + glued[0])
            why = "; ".join(why).replace("\\", "\\\\").replace("\n", "\\n")  # one line each
            print(("FAIL\t" + name + "\t" + why) if why else ("ok\t" + name), flush=True)
        except Exception as x:  # a printer that did not start, a command that hung
            print(f"FAIL\t{name}\t{x}", flush=True)
        finally:
            for p in printers:
                p.terminate()
                p.wait()


def rendered_text(path):
    """The document as a reader sees it: a manual page as man shows it, a guide page's
    preformatted blocks as the HTML holds them."""
    import html
    import subprocess
    if path.endswith(".scd"):
        roff = subprocess.run(["scdoc"], stdin=open(path, "rb"), stdout=subprocess.PIPE, check=True).stdout
        env = dict(os.environ, MANWIDTH="250", LANG="C.UTF-8", MAN_KEEP_FORMATTING="")
        env.pop("LC_ALL", None)
        text = subprocess.run(["man", "-l", "-"], input=roff, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env,
                              check=True).stdout
        return text.decode("utf-8")
    # As packaging/guide/guide.cmake builds it.
    page = subprocess.run(["pandoc", "--from", "gfm", "--to", "html5", "--no-highlight", "--preserve-tabs",
                           "--lua-filter", "packaging/guide/guide.lua", path], stdout=subprocess.PIPE,
                          check=True).stdout.decode("utf-8")
    return "\n".join(html.unescape(re.sub(r"<[^>]+>", "", b)) for b in re.findall(r"<pre[^>]*>(.*?)</pre>", page, re.S))


def rendered(docs):
    """Each output block of each document, line by line, whole in the rendered document:
    prints 'ok<TAB>name' or 'FAIL<TAB>name<TAB>the first line missing' a document."""
    for path in docs:
        outputs = [e["output"] for e in parse(path) if e["kind"] == "example" and "output" in e]
        if not outputs:
            continue
        shown = {l.strip() for l in rendered_text(path).split("\n")}
        missing = [l for o in outputs for l in o.split("\n") if l.strip() and l.strip() not in shown]
        name = f"{path}: the examples' output as a reader sees it, columns and all"
        print(f"FAIL\t{name}\t{missing[0]!r} is not there as written" if missing else f"ok\t{name}", flush=True)


if __name__ == "__main__":
    if sys.argv[1] == "--run":
        run(sys.argv[2], sys.argv[3], sys.argv[4:])
    elif sys.argv[1] == "--rendered":
        rendered(sys.argv[2:])
    else:
        print(json.dumps([e for p in sys.argv[1:] for e in parse(p)], ensure_ascii=False))
