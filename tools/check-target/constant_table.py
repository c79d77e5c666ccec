#!/usr/bin/env python3
"""Writes the table of the platform's constants the program uses, as a C++
file whose object holds each constant's value and size.

Usage: constant_table.py OURS_MACROS BASE_MACROS SOURCE... > table.cpp

OURS_MACROS is what `clang -dM -E` printed for our platform headers, and
BASE_MACROS what it printed for the C headers they include: the
difference is what our headers define. A constant is such a macro whose name
a program file (SOURCE) mentions; a function-like one is taken with
arguments of its own (SAMPLE_ARGUMENTS), so that it yields a value. A
comment above each names the files that use it. Compiled once
against the device's headers and once against ours, the two objects must
hold the same data (compare_constants.py).
"""
import re
import sys

# Not values: the calling conventions.
NOT_CONSTANTS = {"WINAPI", "CALLBACK", "APIENTRY"}

# Arguments for function-like macros: bit patterns whose every byte differs,
# so that a macro that takes the wrong part of an argument shows.
SAMPLE_ARGUMENTS = ["0xF1E2D3C4", "0x8B7A6958"]


def object_macros(path):
    macros = {}
    with open(path) as lines:
        for line in lines:
            m = re.match(r"#define (\w+)(\([^)]*\))?\s*(.*)$", line.rstrip("\n"))
            if m:
                arity = len(m.group(2).split(",")) if m.group(2) else None
                macros[m.group(1)] = (arity, m.group(3))
    return macros


def mentioned_names(path):
    text = open(path).read()
    text = re.sub(r"/\*.*?\*/|//[^\n]*", " ", text, flags=re.S)
    text = re.sub(r'L?"(\\.|[^"\\])*"', " ", text)
    return set(re.findall(r"\b[A-Za-z_]\w*\b", text))


def main():
    ours = object_macros(sys.argv[1])
    base = object_macros(sys.argv[2])
    users = {}
    for source in sys.argv[3:]:
        for name in mentioned_names(source):
            users.setdefault(name, []).append(source)
    names = sorted(n for n in users if n in ours and n not in base and n not in NOT_CONSTANTS)
    print("// The platform's constants the program uses; written by constant_table.py.")
    print("#include <windows.h>")
    print("#include <commctrl.h>")
    print("#include <aygshell.h>")
    print("#include <msgqueue.h>")
    print("#include <pm.h>")
    print()
    print("template <class T> unsigned long long ValueOf(T value) {")
    print("    return (unsigned long long)value;")
    print("}")
    print("template <class T> unsigned long long ValueOf(T* value) {")
    print("    return (unsigned long long)(ULONG_PTR)value;")
    print("}")
    print()
    for name in names:
        print("// %s: %s" % (name, " ".join(users[name])))
        arity, body = ours[name]
        if arity is not None:
            call = "%s(%s)" % (name, ", ".join(SAMPLE_ARGUMENTS[:arity]))
            print('extern "C" const unsigned long long value_%s = ValueOf(%s);' % (name, call))
            print('extern "C" const unsigned size_%s = sizeof(%s);' % (name, call))
            continue
        if re.match(r'^L?"', body):
            print('extern "C" const WCHAR text_%s[] = %s;' % (name, name))
        else:
            print('extern "C" const unsigned long long value_%s = ValueOf(%s);' % (name, name))
        print('extern "C" const unsigned size_%s = sizeof(%s);' % (name, name))
    return 0


if __name__ == "__main__":
    sys.exit(main())
