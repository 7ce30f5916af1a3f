#!/usr/bin/env python3
"""The house of src/, read from its includes: each folder's floor, its size,
the arrows between folders, and whether they all point down; and that qvset's
main adds no verb's option (each verb adds its own, in src/cli/verbs/).

  scripts/house.py            the rooms, their floors and shares, the arrows
  scripts/house.py --check    the same, then one line a rule: "ok RULE" or
                              "FAILED RULE: why"; exit 1 when any failed

Sizes are lines of the C++ files git knows under src/ (headers included).
One rule looks beyond src/: the models are listed once, in the registry; every
other file git knows takes them from there (AllModels(), qvset models), save the
few places below that type them out on purpose. And the README's recipes hold:
every file or folder it names is there.
"""
import collections
import functools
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

# Where the models may be typed out by hand, and why.
MODEL_LISTS_ALLOWED = {
    "src/models/": "the registry and the model tables",
    "tests/expected/": "the writes of every button, typed out by hand, and the lists by model",
    "tests/win32/shell_test.cpp": "the documents' dispatch table and captions, what the registry is held to",
    "tests/e2e/gui.sh": "the documents' system menu, what the registry is held to",
    "tests/e2e/desktop_wm.sh": "the documents' system menu under a window manager",
}
REGISTRY = "src/models/registry.cpp"
REGISTRY_KEY = re.compile(r'^\s*\{"([a-z0-9]+)",\s*"[^"]*",\s*N_\(', re.M)

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
# qvset's main assembles the verbs; each verb adds its own subcommand and options
# (src/cli/verbs/NAME.cpp). What main may add: the options of the whole line.
CLI_MAIN = "src/cli/main.cpp"
CLI_ADD = re.compile(r'(\w+)\s*(?:\.|->)\s*(add_\w+)\s*\(\s*("[^"]*")?')
APP_WIDE = {("app", "add_flag", '"-v,--verbose"'), ("app", "add_flag", '"-q,--quiet"'), ("app", "add_flag", '"--json"')}
SOURCE = (".cpp", ".hpp", ".h", ".cc")

# What the README names in backquotes: a path from the top, or a file's name alone.
README = "README.md"
README_PATH = re.compile(r"^(?:src|tests|scripts|resources|docs|packaging|bench|fuzz|ansible|cmake)/")
README_FILE = re.compile(r"^[\w.-]+\.(?:cpp|hpp|h|sh|py|rc|cmake)$")
README_PATTERN = re.compile(r"NAME|[*<>{}$…]|\.\.\.")  # a form to fill in, not a file
MADE_BY_THE_BUILD = (".html",)


def files():
    top = subprocess.check_output(["git", "rev-parse", "--show-toplevel"], text=True).strip()
    os.chdir(top)
    out = subprocess.check_output(["git", "ls-files", "src"], text=True).split()
    return [f for f in out if f.endswith(SOURCE) and os.path.exists(f)]


@functools.lru_cache(maxsize=None)
def tracked():
    """Every file git knows, read once for the rules that look beyond src/."""
    return tuple(subprocess.check_output(["git", "ls-files"], text=True).splitlines())


def module(path):
    """A unit as people name it: src/device/stop_posix.cpp is device/stop."""
    stem = os.path.splitext(path[len("src/"):])[0]
    return re.sub(r"_(posix|win32|portable)$", "", stem)


def model_lists(keys):
    """Hand-typed lists of the models: keys one after another, each another model, no
    more than a line apart (one line, or one entry a line), naming every model but at most
    one (and at least three); a model named again starts afresh. Two or three models named
    together are a case, not a list: a profile of two models, the models some bytes fit.
    A key is a whole word, not a file name (rx61.cpp), a setting's value
    (factory-reset=rx23), a path (/tmp/rx42) or the start of a longer name (rx77-two-page)."""
    word = re.compile(r"(?<![\w=/.-])(" + "|".join(map(re.escape, keys)) + r")(?![\w-])(?!\.[a-z])")
    least = max(3, len(keys) - 1)
    found = []
    for path in tracked():
        if any(path.startswith(a) for a in MODEL_LISTS_ALLOWED) or not os.path.isfile(path):
            continue
        try:
            with open(path, encoding="utf-8") as f:
                lines = f.read().splitlines()
        except (UnicodeDecodeError, OSError):
            continue  # pictures and other binary files
        run = []  # (line number, key), each key once
        reported = False
        for n, line in enumerate(lines, 1):
            named = word.findall(line)
            # A line naming one model twice is a case of a table ("rx41 ... of rx41"), never
            # an entry of a list: it ends the list before it and begins none after it.
            alone = len(set(named)) == len(named)
            if not alone or (run and n - run[-1][0] > 1):
                run, reported = [], False
            for key in named:
                if key in (k for _, k in run):
                    run, reported = [], False  # a model named again: cases, not a list
                run.append((n, key))
                if len(run) >= least and not reported:
                    found.append(f"{path}:{run[0][0]} ({' '.join(k for _, k in run)})")
                    reported = True
            if not alone:
                run, reported = [], False
    return found


def readme_names_missing():
    """The files and folders the README names that git does not know."""
    if not os.path.isfile(README):
        return []
    known = tracked()
    names = {os.path.basename(k) for k in known}
    folders = {k.rsplit("/", n)[0] for k in known for n in range(1, k.count("/") + 1)}
    with open(README, encoding="utf-8") as f:
        text = f.read()
    missing = []
    for m in re.finditer(r"`([^`\s]+)`", text):
        name = m.group(1).rstrip("/")
        if README_PATTERN.search(name) or name.endswith(MADE_BY_THE_BUILD):
            continue
        if README_PATH.match(name):
            there = name in known or name in folders
        elif README_FILE.match(name):
            there = name in names
        else:
            continue
        if not there and name not in missing:
            missing.append(name)
    return missing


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
    with open(REGISTRY, encoding="utf-8") as f:
        keys = REGISTRY_KEY.findall(f.read())
    rule("the models are listed only in the registry",
         f"no model keys found in {REGISTRY}" if len(keys) < 2 else "; ".join(model_lists(keys)))
    with open(CLI_MAIN, encoding="utf-8", errors="replace") as f:
        text = f.read()
    added = [f"line {text.count(chr(10), 0, m.start()) + 1} {m.group(2)}({m.group(3) or ''})"
             for m in CLI_ADD.finditer(text) if m.groups() not in APP_WIDE]
    rule("no verb option in cli/main.cpp", ", ".join(added))
    rule("every file the README names is there", ", ".join(readme_names_missing()))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
