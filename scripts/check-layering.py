#!/usr/bin/env python3
"""Fails on any #include under Zenquil/ (or the bridge core, or the bridge program) that points
to a higher floor.

Floors, lowest first: Support, Models, Platform, Workspace, Services, AgentControl, Views, App.
The bridge core sits just above Support: both programs build it, so it may need only Support.
The bridge program (mcp-bridge/) sits on the bridge core: it links QtCore and QtNetwork only,
so nothing of the application's floors.
Usage: check-layering.py SOURCE_ROOT
"""
import os
import re
import sys

FLOORS = ["Support", "Models", "Platform", "Workspace", "Services", "AgentControl", "Views", "App"]
RANK = {name: i for i, name in enumerate(FLOORS)}
BRIDGE = "ZenquilMCPBridgeCore"
BRIDGE_RANK = 0.5
PROGRAM = "mcp-bridge"
PROGRAM_RANK = 0.75
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def floor_of(path_in_zenquil):
    head = path_in_zenquil.split("/", 1)[0]
    return RANK.get(head)


def rank_of_file(root, path):
    rel = os.path.relpath(path, root)
    if rel.startswith(BRIDGE + "/"):
        return BRIDGE_RANK, BRIDGE
    if rel.startswith(PROGRAM + "/"):
        return PROGRAM_RANK, PROGRAM
    if rel.startswith("Zenquil/"):
        inner = rel[len("Zenquil/"):]
        r = floor_of(inner)
        return r, inner.split("/", 1)[0] if r is not None else None
    return None, None


def rank_of_include(root, including, target):
    # Same-folder includes resolve beside the including file.
    beside = os.path.join(os.path.dirname(including), target)
    if os.path.exists(beside):
        return rank_of_file(root, os.path.normpath(beside))
    if target.startswith(BRIDGE + "/"):
        return BRIDGE_RANK, BRIDGE
    r = floor_of(target)
    if r is not None:
        return r, target.split("/", 1)[0]
    if target.startswith("Zenquil/"):
        return rank_of_include(root, including, target[len("Zenquil/"):])
    return None, None


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else ".")
    faults = []
    scanned = 0
    for top in ("Zenquil", BRIDGE, PROGRAM):
        base = os.path.join(root, top)
        for dirpath, dirnames, filenames in os.walk(base):
            dirnames.sort()
            for name in sorted(filenames):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(dirpath, name)
                own, own_name = rank_of_file(root, path)
                if own is None:
                    continue
                scanned += 1
                with open(path, encoding="utf-8", errors="replace") as f:
                    for lineno, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        rank, name_of = rank_of_include(root, path, m.group(1))
                        if rank is not None and rank > own:
                            faults.append(f"{os.path.relpath(path, root)}:{lineno}: {own_name} includes "
                                          f"\"{m.group(1)}\" from the higher floor {name_of}")
    for fault in faults:
        print(fault)
    if scanned == 0:
        print("no sources found under", root)
        return 1
    print(f"{scanned} files checked, {len(faults)} upward includes")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
