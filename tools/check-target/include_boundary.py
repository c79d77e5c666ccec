#!/usr/bin/env python3
"""Checks that the program's files include only program headers and the
platform's headers.

Usage: include_boundary.py ROOT PLATFORM_INCLUDE SOURCE TREE_FILE

TREE_FILE holds what `clang -H` printed while preprocessing SOURCE: one line
per header, its depth given by leading dots. A header is included by the
nearest header above it one level up (the source at level one). A program
file (under ROOT, outside PLATFORM_INCLUDE) may include program files and
files of PLATFORM_INCLUDE only: on the device the SDK provides exactly
those, and on Linux the handheld implements only those.
Prints one line per offending include and exits 1 if there is any.
"""
import os
import re
import sys


def main():
    root, platform, source, tree = sys.argv[1:5]
    root = os.path.realpath(root)
    platform = os.path.realpath(platform)

    def is_program_file(path):
        return path.startswith(root + os.sep) and not path.startswith(platform + os.sep)

    parents = [os.path.realpath(source)]
    faults = []
    with open(tree) as lines:
        for line in lines:
            m = re.match(r"^(\.+) (.*)$", line.rstrip("\n"))
            if not m:
                continue
            depth, header = len(m.group(1)), os.path.realpath(m.group(2))
            del parents[depth:]
            includer = parents[depth - 1]
            if is_program_file(includer) and not is_program_file(header) and \
                    os.path.dirname(header) != platform:
                faults.append("%s: includes %s, which is not a platform header (%s)" %
                              (os.path.relpath(includer, root), header,
                               os.path.relpath(platform, root) + "/"))
            parents.append(header)
    for fault in sorted(set(faults)):
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
