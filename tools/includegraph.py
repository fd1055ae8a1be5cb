#!/usr/bin/env python3
"""The include graph between Tolvar's folders, checked against its layers.

Every `#include "..."` in the program and the engine is resolved to the folder that holds
the header. The folders form layers, listed below from the bottom up: a folder may include
from its own folder and from folders listed before it, never from one listed after it.

  tools/includegraph.py           prints the layers and the arrows between folders
  tools/includegraph.py --check   the same, and exits 1 on an upward arrow or a cycle
  tools/includegraph.py --dot     the graph for Graphviz
"""
import pathlib
import re
import sys
from collections import defaultdict

ROOT = pathlib.Path(__file__).resolve().parent.parent

# Bottom to top.
LAYERS = [
    "gamefiles",        # ROM set readers, regular files, game database, music checks, number rule
    "soundengine",      # the engine library behind its six C calls
    "src/common",       # text for display, user folders, small shared helpers
    "src/tracklist",    # track list files
    "src/settings",     # the settings file
    "src/catalogue",    # the game catalogue and the Load File window's list rules
    "src/display",      # the main display's rules
    "src/library",      # the music import
    "src/enginelink",   # binding to the engine, its file questions, the pump thread
    "src/player",       # the Qt-free player core
    "src/controls",     # the custom controls and the tick timer
    "src/widgets",      # widgets the windows are built from
    "src/windows",      # the four windows
    "src/app",          # the program on the desktop
]
SOURCES = ("gamefiles", "soundengine", "src")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def folder_of_file(path):
    rel = path.relative_to(ROOT).as_posix()
    for layer in sorted(LAYERS, key=len, reverse=True):
        if rel.startswith(layer + "/"):
            return layer
    return None


def resolve(include, source):
    """The layer that holds `include` as written in `source`, or None outside the tree."""
    here = source.parent
    candidates = [here / include, ROOT / "src" / include, ROOT / include,
                  ROOT / "gamefiles" / "include" / include, ROOT / "soundengine" / include]
    for c in candidates:
        if c.is_file():
            return folder_of_file(c.resolve())
    # Reached through a target's include folder: found by its name anywhere in the tree.
    found = {folder_of_file(p) for p in HEADERS.get(pathlib.PurePosixPath(include).name, [])}
    found.discard(None)
    return found.pop() if len(found) == 1 else None


HEADERS = defaultdict(list)


def graph():
    for top in SOURCES:
        for h in (ROOT / top).rglob("*.h") if (ROOT / top).is_dir() else []:
            HEADERS[h.name].append(h)
    edges = defaultdict(int)
    unknown = []
    for top in SOURCES:
        base = ROOT / top
        if not base.is_dir():
            continue
        for path in sorted(base.rglob("*")):
            if path.suffix not in (".h", ".cpp", ".c") or not path.is_file():
                continue
            src = folder_of_file(path)
            if src is None:
                unknown.append(path.relative_to(ROOT).as_posix())
                continue
            for inc in INCLUDE.findall(path.read_text(errors="replace")):
                dst = resolve(inc, path)
                if dst is not None and dst != src:
                    edges[(src, dst)] += 1
    return edges, unknown


def cycles(edges):
    adj = defaultdict(set)
    for a, b in edges:
        adj[a].add(b)
    found, state = [], {}

    def visit(n, stack):
        state[n] = 1
        stack.append(n)
        for m in sorted(adj[n]):
            if state.get(m) == 1:
                found.append(stack[stack.index(m):] + [m])
            elif m not in state:
                visit(m, stack)
        stack.pop()
        state[n] = 2

    for n in sorted(adj):
        if n not in state:
            visit(n, [])
    return found


def main(argv):
    edges, unknown = graph()
    rank = {layer: i for i, layer in enumerate(LAYERS)}
    if "--dot" in argv:
        print("digraph includes {\n  rankdir=BT;")
        for (a, b), n in sorted(edges.items()):
            print(f'  "{a}" -> "{b}" [label={n}];')
        print("}")
        return 0
    upward = [(a, b, n) for (a, b), n in edges.items() if rank[b] > rank[a]]
    print("Layers, bottom up, with the folders each one includes (include lines):")
    for layer in LAYERS:
        outs = sorted(((b, n) for (a, b), n in edges.items() if a == layer), key=lambda e: rank[e[0]])
        arrows = ", ".join(f"{b} ({n})" for b, n in outs) or "-"
        print(f"  {rank[layer] + 1:2}. {layer:16} -> {arrows}")
    print(f"{len(edges)} arrows between folders, {len(upward)} upward, {len(cycles(edges))} cycles")
    for a, b, n in sorted(upward):
        print(f"UPWARD: {a} includes {b} ({n} lines)")
    for c in cycles(edges):
        print("CYCLE: " + " -> ".join(c))
    for f in unknown:
        print(f"OUTSIDE THE LAYERS: {f}")
    if "--check" in argv and (upward or cycles(edges) or unknown):
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
