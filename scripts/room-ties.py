#!/usr/bin/env python3
"""Prints the rooms of the library that are tied in a circle of includes.

A room is a class's header and source in jni/ (X.h and X.cpp). Room A
reaches room B when A's header or source includes B's header. Rooms that
reach one another, directly or through others, form one strongly connected
set; each set of more than one room is printed, largest first, with the
includes that tie it.

    scripts/room-ties.py [SOURCE_FOLDER]   (default: jni/ of this checkout)
"""

import os
import re
import signal
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+[<"](?:KwJniServer/)?([A-Za-z0-9_]+)\.h[>"]', re.M)


def rooms_of(folder):
    rooms = {}
    for name in sorted(os.listdir(folder)):
        stem, ext = os.path.splitext(name)
        if ext in (".h", ".cpp"):
            rooms.setdefault(stem, []).append(os.path.join(folder, name))
    edges = {room: set() for room in rooms}
    for room, files in rooms.items():
        for path in files:
            with open(path, encoding="utf-8") as f:
                for included in INCLUDE.findall(f.read()):
                    if included != room and included in rooms:
                        edges[room].add(included)
    return edges


def strongly_connected(edges):
    # Tarjan's algorithm, without recursion.
    index, low, on_stack, stack, sets = {}, {}, set(), [], []
    counter = 0
    for start in sorted(edges):
        if start in index:
            continue
        work = [(start, iter(sorted(edges[start])))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, successors = work[-1]
            advanced = False
            for succ in successors:
                if succ not in index:
                    index[succ] = low[succ] = counter
                    counter += 1
                    stack.append(succ)
                    on_stack.add(succ)
                    work.append((succ, iter(sorted(edges[succ]))))
                    advanced = True
                    break
                if succ in on_stack:
                    low[node] = min(low[node], index[succ])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                members = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    members.append(member)
                    if member == node:
                        break
                sets.append(sorted(members))
    return sets


def main():
    # Ends quietly when its reader stops reading (a pager, head).
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "jni")
    edges = rooms_of(folder)
    tied = sorted((s for s in strongly_connected(edges) if len(s) > 1), key=lambda s: -len(s))
    print(f"{len(edges)} rooms; {len(tied)} tied set(s)" +
          (": " + ", ".join(str(len(s)) for s in tied) if tied else ""))
    for members in tied:
        inside = set(members)
        print(f"\n{len(members)} rooms: {' '.join(members)}")
        for room in members:
            ties = sorted(edges[room] & inside)
            print(f"  {room} -> {' '.join(ties)}")


if __name__ == "__main__":
    main()
