#!/usr/bin/env python3
"""Compares the constant table (constant_table.py) compiled to assembly
against the device's headers and against ours.

Usage: compare_constants.py TABLE DEVICE_ASM OURS_ASM

Each constant NAME gives value_NAME (or text_NAME, for a string) and
size_NAME, whose data must be the same in both. The table must hold data
only: a constant whose value is computed at start-up (not a constant
after all) is reported too. Exits 1 on any difference.
"""
import re
import sys


def data(path):
    """The data directives under each value_, text_ and size_ label."""
    table, current = {}, None
    text = open(path).read()
    if re.search(r"\.ctors|\.init_array|_GLOBAL__sub_I", text):
        table["(start-up code)"] = ["present"]
    for line in text.splitlines():
        m = re.match(r"^_?((?:value|text|size)_\w+):", line)
        if m:
            current = table.setdefault(m.group(1), [])
            continue
        m = re.match(r"^\s+\.(byte|short|long|quad|ascii|asciz|zero)\s+(\S.*?)\s*(#.*)?$", line)
        if m and current is not None:
            current.append("%s %s" % (m.group(1), m.group(2)))
        elif line.strip() and not line.startswith("\t.p2align"):
            current = None
    return table


def users(table):
    """{constant: the files that use it}, from the table's comments."""
    found = {}
    for line in open(table):
        m = re.match(r"^// (\w+): (.*)$", line)
        if m:
            found[m.group(1)] = m.group(2)
    return found


def main():
    used_by = users(sys.argv[1])
    device, ours = data(sys.argv[2]), data(sys.argv[3])
    faults = []
    for key in sorted(set(device) | set(ours)):
        kind, _, name = key.partition("_")
        if key == "(start-up code)":
            faults.append("the constant table needs start-up code: one of its constants is "
                          "not a constant")
        elif device.get(key) != ours.get(key):
            faults.append("%s: %s: %s is %s with the device's headers, %s with ours "
                          "(platform/include)" %
                          (used_by.get(name, "?"), name, kind,
                           " ".join(device.get(key, ["missing"])),
                           " ".join(ours.get(key, ["missing"]))))
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
