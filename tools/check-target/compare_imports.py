#!/usr/bin/env python3
"""Compares what the program's objects import when compiled against the
device's headers and against ours (platform/include), both for 32-bit x86
Windows.

Usage: compare_imports.py NM ROOT DEVICE_DIR OURS_DIR SOURCE...

Each SOURCE (relative to ROOT) has its object at DIR/SOURCE.o in both. An
import is a symbol an object needs that no object of the program defines.
The platform's calls are __stdcall there, so each import's name carries the
size of the call's arguments (_DeviceIoControl@32): a call declared with
other parameters or another calling convention in our headers imports
another name. The device's headers import through the import table
(__imp__X@N) where ours call the function directly (_X@N); that prefix is
not compared. Prints each difference, naming the source, and exits 1 if any.
"""
import re
import subprocess
import sys

# The desktop headers compile these calls inline, as compiler intrinsics; on
# the device they are calls into coredll, as our headers declare them.
INLINE_IN_DESKTOP_HEADERS = {
    "_InterlockedCompareExchange@12",
    "_InterlockedCompareExchangePointer@12",
    "_InterlockedExchange@8",
    "_InterlockedExchangePointer@8",
}


def symbols(nm, obj):
    out = subprocess.run([nm, obj], check=True, capture_output=True, text=True).stdout
    defined, undefined = set(), set()
    for line in out.splitlines():
        fields = line.split()
        if len(fields) == 2 and fields[0] == "U":
            undefined.add(fields[1])
        elif len(fields) == 3 and fields[1] not in ("a", "N"):
            defined.add(fields[2])
    return defined, undefined


def imports(nm, folder, sources):
    tables = {s: symbols(nm, "%s/%s.o" % (folder, s)) for s in sources}
    defined = set().union(*(d for d, _ in tables.values()))
    return {s: {re.sub(r"^__imp_", "", u) for u in undefined - defined}
            for s, (_, undefined) in tables.items()}


def plain_name(symbol):
    return re.sub(r"@\d+$", "", symbol.lstrip("_"))


def main():
    nm, root, device_dir, ours_dir = sys.argv[1:5]
    sources = sys.argv[5:]
    device = imports(nm, device_dir, sources)
    ours = imports(nm, ours_dir, sources)
    faults = []
    for source in sources:
        only_device = device[source] - ours[source]
        only_ours = ours[source] - device[source] - INLINE_IN_DESKTOP_HEADERS
        by_name = {}
        for symbol in only_device:
            by_name.setdefault(plain_name(symbol), [None, None])[0] = symbol
        for symbol in only_ours:
            by_name.setdefault(plain_name(symbol), [None, None])[1] = symbol
        for name in sorted(by_name):
            want, got = by_name[name]
            if want and got:
                faults.append("%s: calls %s with the device's headers, %s with ours "
                              "(another signature or calling convention)" % (source, want, got))
            elif want:
                faults.append("%s: calls %s with the device's headers, which ours do not "
                              "declare so" % (source, want))
            else:
                faults.append("%s: calls %s with our headers, which the device's do not "
                              "declare so" % (source, got))
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
