#!/usr/bin/env python3
"""Compares the program's resources as two resource compilers wrote them.

Usage: compare_resources.py A.res B.res   (each named by its compiler)

Reads the dialog 103, the menu 102 and the icon group 101 (with the icons
it lists) from both .res files and compares them record by record: the
dialog's header and each of its controls, each menu item, each entry of
the icon group and the image it names. Icon ids are the compilers' own
numbering and are compared through the images they name. Prints every
difference and exits 1 if there is any.
"""
import os
import struct
import sys

RT_ICON, RT_MENU, RT_DIALOG, RT_GROUP_ICON = 3, 4, 5, 14
DIALOG_ID, MENU_ID, ICON_GROUP_ID = 103, 102, 101


class Reader:
    def __init__(self, data, offset=0):
        self.data, self.offset = data, offset

    def take(self, fmt):
        values = struct.unpack_from("<" + fmt, self.data, self.offset)
        self.offset += struct.calcsize("<" + fmt)
        return values if len(values) > 1 else values[0]

    def name(self):
        """An id (0xFFFF then a number) or a null-terminated UTF-16 string."""
        first = self.take("H")
        if first == 0xFFFF:
            return self.take("H")
        chars = []
        while first:
            chars.append(chr(first))
            first = self.take("H")
        return "".join(chars)

    def align(self, size):
        self.offset = (self.offset + size - 1) // size * size


def resources(path):
    """{(type, name): (language, data)} of a .res file."""
    data = open(path, "rb").read()
    found, offset = {}, 0
    while offset + 8 <= len(data):
        size, header_size = struct.unpack_from("<II", data, offset)
        r = Reader(data, offset + 8)
        kind, name = r.name(), r.name()
        r.align(4)
        _, _, language = r.take("IHH")
        start = offset + header_size
        if size or kind:
            found[(kind, name)] = (language, data[start:start + size])
        offset = (start + size + 3) // 4 * 4
    return found


def dialog_records(data):
    r = Reader(data)
    style, ex_style, count, x, y, cx, cy = r.take("IIHhhhh")
    header = {"style": hex(style), "extended style": hex(ex_style), "controls": count,
              "rectangle": (x, y, cx, cy), "menu": r.name(), "class": r.name(),
              "caption": r.name()}
    if style & 0x40:  # DS_SETFONT
        header["font"] = (r.take("H"), r.name())
    records = [("header", header)]
    for index in range(count):
        r.align(4)
        style, ex_style, x, y, cx, cy, control_id = r.take("IIhhhhH")
        # Window classes are named without regard to case; windres writes
        # them in capitals.
        control_class = r.name()
        if isinstance(control_class, str):
            control_class = control_class.lower()
        item = {"style": hex(style), "extended style": hex(ex_style),
                "rectangle": (x, y, cx, cy), "id": control_id, "class": control_class,
                "text": r.name()}
        extra = r.take("H")
        item["creation data"] = data[r.offset:r.offset + extra].hex()
        r.offset += extra
        records.append(("control %d" % (index + 1), item))
    return records


def menu_records(data):
    r = Reader(data)
    version, header_size = r.take("HH")
    records = [("header", {"version": version, "header size": header_size})]
    r.offset += header_size
    depth, index = 1, 0
    while depth and r.offset < len(data):
        flags = r.take("H")
        item = {"flags": hex(flags)}
        if not flags & 0x10:  # MF_POPUP items have no id
            item["id"] = r.take("H")
        item["text"] = r.name()
        index += 1
        records.append(("item %d" % index, item))
        if flags & 0x10:
            depth += 1
        elif flags & 0x80:  # MF_END closes the current level
            depth -= 1
    return records


def icon_group_records(data, icons):
    r = Reader(data)
    reserved, kind, count = r.take("HHH")
    records = [("header", {"reserved": reserved, "type": kind, "images": count})]
    for index in range(count):
        width, height, colours, _, planes, bits, size, icon_id = r.take("BBBBHHIH")
        image = icons.get((RT_ICON, icon_id))
        records.append(("image %d" % (index + 1),
                        {"size": (width, height), "colours": colours, "planes": planes,
                         "bits": bits, "bytes": size,
                         "data": image[1] if image else "missing",
                         "language": image[0] if image else "missing"}))
    return records


def compare(label, a, b, faults):
    if len(a) != len(b):
        faults.append("%s: %d records from %s, %d from %s" % (label, len(a), A, len(b), B))
    for (name, fields_a), (_, fields_b) in zip(a, b):
        for field in fields_a:
            if fields_a[field] != fields_b.get(field):
                shown = [f if not isinstance(f, bytes) else "%d bytes" % len(f)
                         for f in (fields_a[field], fields_b.get(field))]
                faults.append("%s, %s: %s is %s from %s, %s from %s" %
                              (label, name, field, shown[0], A, shown[1], B))


A, B = (os.path.splitext(os.path.basename(path))[0] for path in sys.argv[1:3])


def main():
    a, b = resources(sys.argv[1]), resources(sys.argv[2])
    faults = []
    wanted = [("dialog %d" % DIALOG_ID, (RT_DIALOG, DIALOG_ID), dialog_records),
              ("menu %d" % MENU_ID, (RT_MENU, MENU_ID), menu_records),
              ("icon group %d" % ICON_GROUP_ID, (RT_GROUP_ICON, ICON_GROUP_ID), None)]
    for label, key, parse in wanted:
        if key not in a or key not in b:
            faults.append("%s: missing from %s" % (label, A if key not in a else B))
            continue
        if a[key][0] != b[key][0]:
            faults.append("%s: language %#x from %s, %#x from %s" % (label, a[key][0], A, b[key][0], B))
        if parse:
            records_a, records_b = parse(a[key][1]), parse(b[key][1])
        else:
            records_a = icon_group_records(a[key][1], a)
            records_b = icon_group_records(b[key][1], b)
        compare(label, records_a, records_b, faults)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
