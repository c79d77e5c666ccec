// The registry file's text: regedit's export format ("Windows Registry Editor
// Version 5.00"), read into a Tree and written from one, and one value's line
// or data in the same form for those who show or take a single value. Pure
// functions over bytes in memory, or handed out a piece at a time, so that
// a large file need not be held whole; registry_store does the file I/O.
//
// Written (UTF-8, LF line ends): the header line and a blank line, then each
// key in the tree's order as `[FULL\PATH]`, its values one a line and a blank
// line. A root is written only when it holds values. Values:
//   @=...                      the default (empty-name) value
//   "Name"=dword:0000000a      REG_DWORD of exactly 4 bytes
//   "Name"="text"              REG_SZ holding one NUL-terminated line of text
//                              (`\` and `"` escaped as `\\` and `\"`)
//   "Name"=hex:01,02           REG_BINARY
//   "Name"=hex(4):05,00        any other type or shape, N in lower-case hex
// Long byte lists continue on the next line after a `\`, indented by two
// spaces, so that no line passes 80 characters.
//
// Read: the same, plus what regedit accepts: UTF-8 with or without a BOM or
// UTF-16LE with a BOM, CRLF line ends, blank lines, `;` comment lines,
// leading and trailing blanks, continuation lines, upper-case hex, `[-KEY]`
// (delete the key and its subkeys) and `"Name"=-` (delete the value). A key
// names its parents into existence. The older format, whose first line is
// `REGEDIT4`, is read as regedit imports it: the same lines, its text (when
// the file has no BOM) in the ANSI code page, taken as Windows-1252, and the
// bytes of hex(1), hex(2) and hex(7) values 8-bit characters of that code
// page, which the tree holds as UTF-16LE like every other string. Anything
// else is an error that names the line. Whatever was read, the file is
// written in the current format.
#pragma once

#include "registry/reg_tree.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace handheld::registry {

extern const char kRegFileHeader[]; // "Windows Registry Editor Version 5.00"

// Reads the file's bytes into `tree`: into an empty tree, the registry the
// file holds; over a registry, the file merged into it as regedit imports a
// file (its keys made, its values set, [-KEY] and "Name"=- deleting what
// they name, the rest kept). False with a one-line reason such as "line 7:
// unknown value data" when the text is not in the format; `tree` is then
// unspecified, so a merge reads the file into an empty tree first.
bool ParseRegFile(std::string_view bytes, Tree& tree, std::string& error);
// The same, the bytes given a piece at a time as they are read, so that a
// large file need not be held whole: `source(into, room)` puts at most
// `room` of them at `into` and gives their number, 0 at the end.
bool ReadRegFile(const std::function<std::size_t(char* into, std::size_t room)>& source, Tree& tree,
                 std::string& error);

// The file's text for `tree`, UTF-8.
std::string FormatRegFile(const Tree& tree);
// The same text given to `sink` a piece at a time, in order, each of some
// 64 KiB; its whole size is returned.
size_t WriteRegFile(const Tree& tree, const std::function<void(std::string_view piece)>& sink);

// One value's line as the file writes it, `"Freq2"=dword:0000004b`, with its
// continuation lines when it has any; no line end after it.
std::string FormatRegValue(const Value& value);
std::string FormatRegValue(const StoredValue& value);

// A value's data as the file writes it after the `=`, on one line however
// long: `dword:0000004b`, `"text"`, `hex:01,02`, `hex(7):61,00,00,00,00,00`.
std::string FormatRegData(const Value& value);
// Data in that form, as the file's reader takes it after a `=` (any case,
// blanks around it): false when `data` (UTF-8) is none of those forms.
// `"text"` is read as REG_SZ with its terminating NUL, as in a file.
bool ParseRegData(const std::string& data, DWORD& type, std::vector<BYTE>& bytes);

} // namespace handheld::registry
