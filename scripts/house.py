#!/usr/bin/env python3
"""The house of src/, read from its includes: each folder's floor, its size,
the arrows between folders, and whether they all point down.

  scripts/house.py            the rooms, their floors and shares, the arrows
  scripts/house.py --check    the same, then one line a rule: "ok RULE" or
                              "FAILED RULE: why"; exit 1 when any failed

Sizes are lines of the C++ files git knows under src/ (headers included).
"""
import collections
import os
import re
import subprocess
import sys

# The floors, lowest first. A folder includes its own floor's folders or lower
# ones, never a higher one; and no circle goes through folders or through files.
FLOORS = {
    "base": 1, "i18n": 1, "protocol": 1, "win32ui": 1,
    "models": 2,
    "device": 3,
    "transports": 4, "network": 4, "jobs": 4, "emulator": 4, "doctor": 4,
    "cli": 5, "app": 5, "panels": 5,
}
MOST_SHARE = 0.20           # no folder above this share of the lines
MOST_SHARE_OF = {"cli": 0.18}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SOURCE = (".cpp", ".hpp", ".h", ".cc")


def files():
    top = subprocess.check_output(["git", "rev-parse", "--show-toplevel"], text=True).strip()
    os.chdir(top)
    out = subprocess.check_output(["git", "ls-files", "src"], text=True).split()
    return [f for f in out if f.endswith(SOURCE) and os.path.exists(f)]


def module(path):
    """A unit as people name it: src/device/stop_posix.cpp is device/stop."""
    stem = os.path.splitext(path[len("src/"):])[0]
    return re.sub(r"_(posix|win32|portable)$", "", stem)


def main():
    check = "--check" in sys.argv[1:]
    paths = files()
    lines = collections.Counter()
    arrows = collections.Counter()
    uses = collections.defaultdict(set)  # module -> modules it includes
    for p in paths:
        folder = p.split("/")[1]
        with open(p, encoding="utf-8", errors="replace") as f:
            text = f.read()
        lines[folder] += text.count("\n")
        for inc in INCLUDE.findall(text):
            to = inc.split("/")[0]
            if to not in FLOORS or "/" not in inc:
                continue  # resource.h, the generated catalogue, system headers
            if to != folder:
                arrows[(folder, to)] += 1
            if module("src/" + inc) != module(p):
                uses[module(p)].add(module("src/" + inc))
    total = sum(lines.values())

    print("room          floor  lines  share")
    for folder, n in sorted(lines.items(), key=lambda kv: (-kv[1], kv[0])):
        print(f"{folder + '/':<13} {FLOORS.get(folder, '?'):>5}  {n:>5}  {100 * n / total:5.1f} %")
    print(f"{'':<13} {'':>5}  {total:>5}")
    print("\narrows (includes from a folder into another)")
    for (a, b), n in sorted(arrows.items()):
        print(f"  {a} -> {b}  ({n})")

    if not check:
        return 0
    failed = 0

    def rule(name, why):
        nonlocal failed
        if why:
            failed += 1
            print(f"FAILED {name}: {why}")
        else:
            print(f"ok {name}")

    print()
    rule("every folder has a floor", ", ".join(sorted(f for f in lines if f not in FLOORS)))
    up = [f"{a} -> {b}" for (a, b) in arrows if FLOORS.get(a, 0) < FLOORS.get(b, 0)]
    rule("no include of a higher floor", ", ".join(sorted(up)))
    # Circles: between folders, and between units (a pair including each other's headers).
    def circles(edges):
        found, state = [], {}
        def visit(n, trail):
            state[n] = 1
            for m in sorted(edges.get(n, ())):
                if state.get(m) == 1:
                    found.append(" -> ".join(trail[trail.index(m):] + [m]))
                elif m not in state:
                    visit(m, trail + [m])
            state[n] = 2
        for n in sorted(edges):
            if n not in state:
                visit(n, [n])
        return found
    folder_edges = collections.defaultdict(set)
    for a, b in arrows:
        folder_edges[a].add(b)
    rule("no circle between folders", "; ".join(circles(folder_edges)))
    rule("no circle between units", "; ".join(circles(uses)))
    big = [f"{f}/ {100 * n / total:.1f} %" for f, n in lines.items() if n > MOST_SHARE_OF.get(f, MOST_SHARE) * total]
    rule("no folder above its share", ", ".join(sorted(big)))
    outside = sorted({p for p in paths if not p.startswith("src/cli/")
                      for inc in INCLUDE.findall(open(p, encoding="utf-8", errors="replace").read())
                      if inc.startswith("cli/")})
    rule("nothing outside cli/ includes cli/", ", ".join(outside))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
