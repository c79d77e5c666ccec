// The registry file's text format: what a .reg text reads as, what a tree
// writes as, and which texts are refused.
#include "registry/reg_file.h"

#include "base/text.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace handheld::registry {
namespace {

const std::string kHeader = "Windows Registry Editor Version 5.00\n\n";

// A tree as one line a key and one a value: `Name type:bytes`, `@` for the
// default value, so a case's expectation reads at a glance.
std::string Dump(const Tree& tree) {
    std::string out;
    for (const Key& key : tree.Keys()) {
        if (key.IsRoot() && key.Values().empty())
            continue; // as the file leaves them out
        out += "[" + WideToUtf8(key.Path()) + "]\n";
        // Values are listed in the order the tree keeps them, unsorted, so an expectation pins
        // that order too. A value set again stays in its place; one removed and then set again
        // moves to the end.
        for (const StoredValue& value : key.Values()) {
            out += (value.Utf8Name().empty() ? "@" : std::string(value.Utf8Name())) + " " +
                   std::to_string(value.Type()) + ":";
            // These are the stored bytes, not the number they stand for, so both byte order and
            // length show: dword:0000000a gives 4:0a000000, while a dword stored in two bytes
            // gives 4:0500.
            for (BYTE byte : value.Bytes()) {
                // Two digits and the terminating NUL that snprintf writes.
                char hex[3];
                std::snprintf(hex, sizeof hex, "%02x", byte);
                out += hex;
            }
            out += "\n";
        }
    }
    return out;
}

std::string Utf16LeWithBom(const std::string& utf8) {
    std::string out = "\xFF\xFE";
    // The detour through wide text turns each character into UTF-16 units, so one beyond U+FFFF
    // becomes a surrogate pair. The two appends then put the low byte first, as the FF FE mark
    // announces: ä, U+00E4, becomes E4 00.
    for (char16_t unit : WideToUtf16(Utf8ToWide(utf8))) {
        out += static_cast<char>(unit & 0xFF);
        out += static_cast<char>(unit >> 8);
    }
    return out;
}

std::vector<BYTE> Utf16Z(const std::wstring& text) {
    std::vector<BYTE> out;
    // The NUL is appended before the conversion, so it ends up as two zero bytes: "x" gives 78 00
    // 00 00. Cases about a string without its terminator have to spell out their bytes instead of
    // calling this.
    for (char16_t unit : WideToUtf16(text + L'\0')) {
        out.push_back(static_cast<BYTE>(unit & 0xFF));
        out.push_back(static_cast<BYTE>(unit >> 8));
    }
    return out;
}

struct ReadCase {
    const char* what;
    std::string text;
    std::string tree; // Dump of what it reads as
};

// Both the whole-text and the byte-by-byte test run this table, so a new row covers both ways of
// reading. In the row with ten values, "V3"=- removes v3 and a later line brings it back behind
// v10, while "V1"=dword:a changes v1 where it stands. Digits after dword: are hexadecimal, so
// dword:11 is stored as 11000000.
const ReadCase kReadCases[] = {
    {"dword and escaped string; a key names its parents",
     kHeader + R"([HKEY_LOCAL_MACHINE\Software\Orvane\EQUALISER]
"Enabled"=dword:00000005
"Title"="a \"q\" \\ b"
)",
     R"([HKEY_LOCAL_MACHINE\Software]
[HKEY_LOCAL_MACHINE\Software\Orvane]
[HKEY_LOCAL_MACHINE\Software\Orvane\EQUALISER]
Enabled 4:05000000
Title 1:6100200022007100220020005c00200062000000
)"},
    {"two-byte dword", kHeader + "[HKEY_LOCAL_MACHINE\\Software]\n\"VolOut\"=hex(4):05,00\n",
     "[HKEY_LOCAL_MACHINE\\Software]\nVolOut 4:0500\n"},
    {"CRLF, comments, blanks, continuation lines, upper-case hex",
     "Windows Registry Editor Version 5.00\r\n\r\n; exported\r\n"
     "[HKEY_LOCAL_MACHINE\\Software]\r\n  \"Blob\"=hex:01,02,\\\r\n    0A,FF\r\n"
     "\"Multi\"=hex(7):61,00,00,\\\r\n  00,00,00\r\n\"Short\"=dword:A\r\n\r\n",
     "[HKEY_LOCAL_MACHINE\\Software]\nBlob 3:01020aff\nMulti 7:610000000000\n"
     "Short 4:0a000000\n"},
    {"key and value names compare case-insensitively, keeping their first case",
     kHeader + R"([HKEY_LOCAL_MACHINE\Software\Orvane]
"VolOut"=dword:00000001
"Ärger"=dword:00000003

[hkey_local_machine\SOFTWARE\ORVANE]
"volout"=dword:00000002
"äRGER"=dword:00000004
)",
     R"([HKEY_LOCAL_MACHINE\Software]
[HKEY_LOCAL_MACHINE\Software\Orvane]
VolOut 4:02000000
Ärger 4:04000000
)"},
    {"more values than a scan is kept for: set and removed in another case",
     kHeader + "[HKEY_LOCAL_MACHINE\\Software]\n\"v1\"=dword:1\n\"v2\"=dword:2\n\"v3\"=dword:3\n"
               "\"v4\"=dword:4\n\"v5\"=dword:5\n\"v6\"=dword:6\n\"v7\"=dword:7\n\"v8\"=dword:8\n"
               "\"v9\"=dword:9\n\"V3\"=-\n\"v10\"=dword:10\n\"V1\"=dword:a\n\"V9\"=-\n"
               "\"v3\"=dword:b\n\"V10\"=dword:11\n",
     "[HKEY_LOCAL_MACHINE\\Software]\nv1 4:0a000000\nv2 4:02000000\nv4 4:04000000\n"
     "v5 4:05000000\nv6 4:06000000\nv7 4:07000000\nv8 4:08000000\nv10 4:11000000\n"
     "v3 4:0b000000\n"},
    {"[-KEY] removes the key and its subkeys, \"Name\"=- the value",
     kHeader + R"([HKEY_LOCAL_MACHINE\Software\A\B]
"x"=dword:00000001
[HKEY_LOCAL_MACHINE\Software\C]
"keep"=dword:00000001
"gone"=dword:00000002
"GONE"=-
[-HKEY_LOCAL_MACHINE\Software\a]
)",
     "[HKEY_LOCAL_MACHINE\\Software]\n[HKEY_LOCAL_MACHINE\\Software\\C]\nkeep 4:01000000\n"},
    {"default value, other types, values on a root", kHeader + R"([HKEY_CURRENT_USER]
@="x"
"Q"=hex(b):01,00,00,00,00,00,00,00
"Empty"=hex:
)",
     "[HKEY_CURRENT_USER]\n@ 1:78000000\nQ 11:0100000000000000\nEmpty 3:\n"},
    {"UTF-8 with a BOM",
     "\xEF\xBB\xBF" + kHeader + "[HKEY_LOCAL_MACHINE\\Software]\n\"Lautstärke\"=\"laut\"\n",
     "[HKEY_LOCAL_MACHINE\\Software]\nLautstärke 1:6c006100750074000000\n"},
    {"REGEDIT4: the same syntax, its text and 8-bit string bytes in Windows-1252",
     "REGEDIT4\r\n\r\n; from an older editor\r\n[HKEY_LOCAL_MACHINE\\Software\\A]\r\n"
     "@=\"\x80 \xE4\"\r\n\"Gone\"=dword:1\r\n\"Gone\"=-\r\n"
     "\"Sz\"=hex(1):e4,00\r\n\"Expand\"=hex(2):25,\\\r\n  9f,25,00\r\n"
     "\"Multi\"=hex(7):61,00,00\r\n\"Bin\"=hex:e4\r\n\"Q\"=hex(b):01,00,00,00,00,00,00,00\r\n"
     "[HKEY_LOCAL_MACHINE\\Software\\B]\r\n[-HKEY_LOCAL_MACHINE\\Software\\B]\r\n",
     "[HKEY_LOCAL_MACHINE\\Software]\n[HKEY_LOCAL_MACHINE\\Software\\A]\n@ 1:ac202000e4000000\n"
     "Sz 1:e4000000\nExpand 2:2500780125000000\nMulti 7:610000000000\nBin 3:e4\n"
     "Q 11:0100000000000000\n"},
    {"REGEDIT4 after a UTF-8 BOM: the text is UTF-8, string bytes still 8-bit",
     "\xEF\xBB\xBFREGEDIT4\n[HKEY_LOCAL_MACHINE\\Software]\n\"L\xC3\xA4\"=hex(2):e4,00\n",
     "[HKEY_LOCAL_MACHINE\\Software]\nLä 2:e4000000\n"},
    {"UTF-16LE with a BOM, as regedit exports",
     Utf16LeWithBom("Windows Registry Editor Version 5.00\r\n\r\n"
                    "[HKEY_LOCAL_MACHINE\\Software]\r\n\"Lautstärke\"=dword:0000000a\r\n\r\n"),
     "[HKEY_LOCAL_MACHINE\\Software]\nLautstärke 4:0a000000\n"},
};

TEST(RegFile, Reads) {
    for (const ReadCase& c : kReadCases) {
        SCOPED_TRACE(c.what);
        Tree tree;
        std::string error;
        // A text that fails to load ends the whole test here, since a Dump of its tree would say
        // nothing about the format; the reason given is printed with the failure.
        ASSERT_TRUE(ParseRegFile(c.text, tree, error)) << error;
        EXPECT_EQ(Dump(tree), c.tree);
    }
}

struct BadCase {
    const char* what;
    std::string text;
    const char* error; // the start of the reason given
};

const std::string kKey = kHeader + "[HKEY_LOCAL_MACHINE\\Software]\n";

const BadCase kBadCases[] = {
    {"empty file", "", "line 1:"},
    {"a header of neither format", "REGEDIT5\n\n[HKEY_LOCAL_MACHINE\\Software]\n",
     "line 1: the first line is neither"},
    {"value before any key", kHeader + "\"a\"=dword:00000001\n", "line 3: a value before any key"},
    {"value after [-KEY]", kHeader + "[-HKEY_LOCAL_MACHINE\\x]\n\"a\"=dword:00000001\n",
     "line 4: a value under a key that [-KEY] deletes"},
    {"REGEDIT4 value of an unknown form", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software]\n\"a\"=str:x\n",
     "line 3:"},
    {"a comment after a value", kKey + "\"a\"=dword:00000001 ; on\n",
     "line 4: a comment after a value"},
    {"a comment after a string", kKey + "\"a\"=\"x;y\" ;z\n", "line 4: a comment after a value"},
    {"unknown root", kHeader + "[HKEY_ELSEWHERE\\Software]\n", "line 3:"},
    {"empty name in a key path", kHeader + "[HKEY_LOCAL_MACHINE\\\\Software]\n", "line 3:"},
    {"key without ]", kHeader + "[HKEY_LOCAL_MACHINE\\Software\n", "line 3:"},
    {"nine-digit dword", kKey + "\"a\"=dword:000000001\n", "line 4:"},
    {"bad hex byte", kKey + "\"a\"=hex:01,2g\n", "line 4:"},
    {"three-digit byte", kKey + "\"a\"=hex(4):100\n", "line 4:"},
    {"unterminated string", kKey + "\"a\"=\"abc\n", "line 4:"},
    {"unescaped backslash", kKey + "\"a\"=\"C:\\path\"\n", "line 4:"},
    {"text after a string", kKey + "\"a\"=\"x\" y\n", "line 4:"},
    {"unknown data form", kKey + "\"a\"=qword:1\n", "line 4:"},
    {"line of another kind", kKey + "Enabled=1\n", "line 4:"},
    {"continued line at the end", kKey + "\"a\"=hex:01,\\\n", "line 4:"},
    {"continued onto a blank line", kKey + "\"a\"=hex:01,\\\n\n\"b\"=hex:02\n", "line 4:"},
    {"invalid UTF-8", kKey + "\"a\"=\"\xC3\x28\"\n", "not valid UTF-8"},
    {"an overlong slash", kKey + "\"a\"=\"\xC0\xAF\"\n", "not valid UTF-8"},
    {"a surrogate in UTF-8", kKey + "\"a\"=\"\xED\xA0\x80\"\n", "not valid UTF-8"},
    {"beyond U+10FFFF", kKey + "\"a\"=\"\xF4\x90\x80\x80\"\n", "not valid UTF-8"},
    {"a sequence cut short by the line end", kKey + "\"a\"=\"\xE2\x82\n", "not valid UTF-8"},
    {"UTF-16 of odd length", Utf16LeWithBom(kKey) + "x", "UTF-16 text of an odd"},
};

TEST(RegFile, RefusesWhatIsNotTheFormat) {
    for (const BadCase& c : kBadCases) {
        SCOPED_TRACE(c.what);
        Tree tree;
        std::string error;
        EXPECT_FALSE(ParseRegFile(c.text, tree, error));
        // rfind with position 0 can match only at the very start, so this is a "starts with" test;
        // the same words further along in the message would give npos and fail.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
}

// A path `levels` names below HKEY_LOCAL_MACHINE, each name `name`.
std::string Levels(size_t levels, const std::string& name = "k") {
    std::string path = "HKEY_LOCAL_MACHINE";
    // Each round adds a backslash and one name, so the root itself is not counted: Levels(1) is
    // HKEY_LOCAL_MACHINE\k, and Levels(0) would be the bare root.
    for (size_t n = 0; n < levels; ++n)
        path += "\\" + name;
    return path;
}

struct LimitCase {
    const char* what;
    std::string line;    // the key line, UTF-8
    const char* problem; // null when the file loads
};

// Each limit is tried on both sides: 255 characters load and 256 do not, 512 levels load and 513
// do not. Length counts UTF-16 units, so 254 letters and U+1F3B5, which takes two units, come to
// 256 and are refused. Naming a key only to remove it is held to the same depth.
const LimitCase kLimitCases[] = {
    {"a name of 255 characters", "[" + Levels(1, std::string(255, 'n')) + "]", nullptr},
    {"a name of 256 characters", "[" + Levels(1, std::string(256, 'n')) + "]",
     "a key name longer than 255 characters"},
    {"254 characters and one the device stores as two",
     "[" + Levels(1, std::string(254, 'n') + "\xF0\x9F\x8E\xB5") + "]",
     "a key name longer than 255 characters"},
    {"a key 512 levels below its root", "[" + Levels(512) + "]", nullptr},
    {"a key 513 levels below its root", "[" + Levels(513) + "]",
     "a key more than 512 levels below its root"},
    {"removing a key 513 levels below its root", "[-" + Levels(513) + "]",
     "a key more than 512 levels below its root"},
};

TEST(RegFile, HoldsTheDevicesLimitsOnKeyPaths) {
    for (const LimitCase& c : kLimitCases) {
        SCOPED_TRACE(c.what);
        Tree tree;
        std::string error;
        bool loaded = ParseRegFile(kHeader + c.line + "\n", tree, error);
        if (!c.problem) {
            ASSERT_TRUE(loaded) << error;
            // Cuts off the first and last characters, the brackets, to get the path back. This
            // fits only a plain [KEY] line: a [-KEY] row that is expected to load would keep its
            // minus sign and be looked up under the wrong path.
            std::wstring path = Utf8ToWide(c.line.substr(1, c.line.size() - 2));
            ASSERT_NE(tree.FindKey(path), nullptr);
            EXPECT_EQ(tree.FindKey(path)->Path(), path);
        } else {
            EXPECT_FALSE(loaded);
            EXPECT_EQ(error, std::string("line 3: ") + c.problem);
        }
    }
}

// A file's bytes given one at a time, as a reader that reads the file a
// piece at a time may meet them at worst.
bool ReadByteByByte(const std::string& text, Tree& tree, std::string& error) {
    // Held outside the callback and captured by reference, so the position carries on from one
    // call to the next.
    std::size_t at = 0;
    return ReadRegFile(
        [&](char* into, std::size_t room) -> std::size_t {
            // The callback returns how many bytes it stored, and 0 once the text is used up. With
            // no room it must not write through `into`, so that case returns 0 as well.
            if (at == text.size() || room == 0)
                return 0;
            *into = text[at++];
            return 1;
        },
        tree, error);
}

// One byte a call splits everything that spans bytes: the byte order marks, CRLF pairs, UTF-8
// sequences and UTF-16 units. The expected trees and errors are those of the whole-text tests, so
// the result may not depend on where a piece ends.
TEST(RegFile, ReadsAPieceAtATimeAsItReadsWhole) {
    for (const ReadCase& c : kReadCases) {
        SCOPED_TRACE(c.what);
        Tree tree;
        std::string error;
        ASSERT_TRUE(ReadByteByByte(c.text, tree, error)) << error;
        EXPECT_EQ(Dump(tree), c.tree);
    }
    for (const BadCase& c : kBadCases) {
        SCOPED_TRACE(c.what);
        Tree tree;
        std::string error;
        EXPECT_FALSE(ReadByteByByte(c.text, tree, error));
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
}

// What lies beyond the reader's first piece of a file (64 KiB): a line
// longer than a piece, and the text's faults, which refuse the whole file
// whatever comes before them, one not UTF-8 before a NUL.
TEST(RegFile, ReadsLongLinesAndRefusesFaultsFarIntoTheFile) {
    // 2 + 99997 + 1 makes 100000 bytes, more than the 65536 of one piece, so whatever follows this
    // comment line lies beyond the first piece.
    const std::string filler = "; " + std::string(99997, 'x') + "\n"; // a comment of 100 kB
    std::string blob = "\"Blob\"=hex:";
    // 40000 bytes of two digits with 39999 commas between them are 119999 characters, all on one
    // line without continuations.
    for (int n = 0; n < 40000; ++n)
        blob += n ? ",ab" : "ab";
    // The faulty rows also fix which fault is reported when there are several: invalid UTF-8 comes
    // before a NUL, and either comes before a line that does not parse, even when that line stands
    // first. The explicit length 4 keeps the NUL in the string, which would otherwise end at it.
    const struct {
        const char* what;
        std::string text;
        const char* error; // null: read, with its 40000-byte value
    } cases[] = {
        {"a value line of 120 kB", kKey + filler + blob + "\n", nullptr},
        {"a key path of 130 kB", kHeader + "[" + Levels(512, std::string(255, 'n')) + "]\n" + blob,
         nullptr},
        {"a line that does not parse, then text that is not UTF-8",
         kKey + "nonsense\n" + filler + "; \xC3\x28\n", "not valid UTF-8"},
        {"a NUL, then text that is not UTF-8",
         kKey + filler + std::string("; \0\n", 4) + filler + "; \xFF\n", "not valid UTF-8"},
        {"a NUL far in", kKey + "nonsense\n" + filler + std::string("; \0\n", 4),
         "a NUL character in the text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Tree tree;
        std::string error;
        bool read = ParseRegFile(c.text, tree, error);
        if (c.error) {
            EXPECT_FALSE(read);
            EXPECT_EQ(error, c.error);
            continue;
        }
        ASSERT_TRUE(read) << error;
        // The key holding Blob is taken to be the last one listed, which saves building its path
        // again: Software in the first row, the key 512 levels down in the second.
        const Key* last = nullptr;
        for (const Key& key : tree.Keys())
            last = &key;
        ASSERT_NE(last, nullptr);
        ASSERT_NE(last->FindValue(L"Blob"), nullptr);
        EXPECT_EQ(last->FindValue(L"Blob")->Bytes(), std::vector<BYTE>(40000, 0xAB));
    }
}

struct Set {
    const wchar_t* path;
    // Null and L"" differ: an empty name sets the key's default value, written as @.
    const wchar_t* name; // null: only create the key
    DWORD type;
    std::vector<BYTE> data;
};

struct WriteCase {
    const char* what;
    std::vector<Set> sets;
    std::string text;
};

// Bytes 00, 01, 02 and so on, so a lost, doubled or swapped byte shows in the output. The cast
// wraps after ff.
std::vector<BYTE> Counting(size_t count) {
    std::vector<BYTE> bytes;
    for (size_t i = 0; i < count; ++i)
        bytes.push_back(static_cast<BYTE>(i));
    return bytes;
}

// Texts are compared exactly, blank lines included. A type gets its short form only if the data
// fits it: a dword needs four bytes, a REG_SZ one line of text with its NUL; otherwise the bytes
// are written as hex. In the last row the first line is 11 characters of name and form, 22 bytes
// at 3 characters each and a backslash, 78 in all; another byte would make 81.
const WriteCase kWriteCases[] = {
    {"empty registry", {}, kHeader},
    {"the settings key with its parents",
     {{L"HKEY_LOCAL_MACHINE\\Software\\Orvane\\EQUALISER", L"Enabled", REG_DWORD, {1, 0, 0, 0}},
      {L"HKEY_LOCAL_MACHINE\\Software\\Orvane\\EQUALISER", L"VolOut", REG_DWORD, {10, 0, 0, 0}}},
     kHeader + R"([HKEY_LOCAL_MACHINE\Software]

[HKEY_LOCAL_MACHINE\Software\Orvane]

[HKEY_LOCAL_MACHINE\Software\Orvane\EQUALISER]
"Enabled"=dword:00000001
"VolOut"=dword:0000000a

)"},
    {"dwords not of 4 bytes",
     {{L"HKEY_LOCAL_MACHINE\\Software", L"VolOut", REG_DWORD, {5, 0}},
      {L"HKEY_LOCAL_MACHINE\\Software", L"Long", REG_DWORD, Counting(8)}},
     kHeader + R"([HKEY_LOCAL_MACHINE\Software]
"VolOut"=hex(4):05,00
"Long"=hex(4):00,01,02,03,04,05,06,07

)"},
    {"strings: escapes, the default value, and shapes that are not one line of text",
     {{L"HKEY_LOCAL_MACHINE\\Software", L"Say \"hi\"", REG_SZ, Utf16Z(L"a \"q\" \\ b")},
      {L"HKEY_LOCAL_MACHINE\\Software", L"", REG_SZ, Utf16Z(L"Zelto")},
      {L"HKEY_LOCAL_MACHINE\\Software", L"NoNul", REG_SZ, {0x61, 0}},
      {L"HKEY_LOCAL_MACHINE\\Software", L"Lines", REG_SZ, Utf16Z(L"a\nb")},
      {L"HKEY_LOCAL_MACHINE\\Software", L"Expand", REG_EXPAND_SZ, Utf16Z(L"%x%")}},
     kHeader + R"([HKEY_LOCAL_MACHINE\Software]
"Say \"hi\""="a \"q\" \\ b"
@="Zelto"
"NoNul"=hex(1):61,00
"Lines"=hex(1):61,00,0a,00,62,00,00,00
"Expand"=hex(2):25,00,78,00,25,00,00,00

)"},
    {"other types, a root's values, an empty key",
     {{L"HKEY_CURRENT_USER", L"Multi", REG_MULTI_SZ, {0x61, 0, 0, 0, 0, 0}},
      {L"HKEY_CURRENT_USER", L"Q", 11, {1, 0, 0, 0, 0, 0, 0, 0}},
      {L"HKEY_CURRENT_USER", L"None", REG_NONE, {}},
      {L"HKEY_USERS\\Empty", nullptr, 0, {}}},
     kHeader + R"([HKEY_CURRENT_USER]
"Multi"=hex(7):61,00,00,00,00,00
"Q"=hex(b):01,00,00,00,00,00,00,00
"None"=hex(0):

[HKEY_USERS\Empty]

)"},
    {"long byte lists continue within 80 columns",
     {{L"HKEY_LOCAL_MACHINE\\Software", L"Blob", REG_BINARY, Counting(50)}},
     kHeader + "[HKEY_LOCAL_MACHINE\\Software]\n"
               "\"Blob\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\\\n"
               "  16,17,18,19,1a,1b,1c,1d,1e,1f,20,21,22,23,24,25,26,27,28,29,2a,2b,2c,2d,2e,\\\n"
               "  2f,30,31\n\n"},
};

// A file in the older format, as an older editor (or a remote editor of the
// handheld) exports it: read, then written in the current format, its
// strings now Unicode.
TEST(RegFile, ReadsTheOlderFormatAndWritesTheCurrentOne) {
    // The bytes are Windows-1252: E4 is ä and 80 is the euro sign, written below as C3 A4 and E2
    // 82 AC in UTF-8. The eight bytes of Path, its NUL among them, become eight UTF-16 units, so
    // sixteen bytes.
    const std::string regedit4 = "REGEDIT4\r\n\r\n"
                                 "[HKEY_LOCAL_MACHINE\\Software\\Orvane\\EQUALISER]\r\n"
                                 "\"Enabled\"=dword:00000001\r\n"
                                 "\"Title\"=\"Lautst\xE4rke \x80\"\r\n"
                                 "\"Path\"=hex(2):25,44,49,52,25,5c,e9,00\r\n\r\n";
    Tree tree;
    std::string error;
    ASSERT_TRUE(ParseRegFile(regedit4, tree, error)) << error;
    EXPECT_EQ(FormatRegFile(tree),
              kHeader +
                  "[HKEY_LOCAL_MACHINE\\Software]\n\n[HKEY_LOCAL_MACHINE\\Software\\Orvane]\n\n"
                  "[HKEY_LOCAL_MACHINE\\Software\\Orvane\\EQUALISER]\n"
                  "\"Enabled\"=dword:00000001\n"
                  "\"Title\"=\"Lautst\xC3\xA4rke \xE2\x82\xAC\"\n"
                  "\"Path\"=hex(2):25,00,44,00,49,00,52,00,25,00,5c,00,e9,00,00,00\n\n");
}

TEST(RegFile, WritesAndReadsBack) {
    for (const WriteCase& c : kWriteCases) {
        SCOPED_TRACE(c.what);
        Tree tree;
        for (const Set& set : c.sets) {
            // Sets are applied in order, and naming the same path again gives the key already
            // there, so several sets can fill one key. Missing parents are created too, which is
            // why the expected texts list them.
            Key& key = tree.CreateKey(set.path);
            if (set.name)
                key.SetValue(set.name, set.type, set.data);
        }
        EXPECT_EQ(FormatRegFile(tree), c.text);
        Tree back;
        std::string error;
        // Reads the expected text, not the output just formatted, so the way back is checked on
        // its own even when the comparison above has failed.
        ASSERT_TRUE(ParseRegFile(c.text, back, error)) << error;
        EXPECT_EQ(Dump(back), Dump(tree));
    }
}

// One value's data on its own, as `handheld reg` shows and takes it: the
// form of the file's value lines, on one line however long, read back the
// same; and the value's line is the one the file holds.
TEST(RegFile, OneValuesDataIsWrittenAndReadBackInTheFilesForm) {
    const struct {
        Value value;
        std::string data;
    } cases[] = {
        {{L"Freq2", REG_DWORD, {0x4b, 0, 0, 0}}, "dword:0000004b"},
        {{L"Title", REG_SZ, Utf16Z(L"a \"q\" \\ b")}, R"("a \"q\" \\ b")"},
        {{L"Short", REG_DWORD, {5, 0}}, "hex(4):05,00"},
        {{L"Multi", REG_MULTI_SZ, {0x61, 0, 0, 0, 0, 0}}, "hex(7):61,00,00,00,00,00"},
        {{L"Empty", REG_BINARY, {}}, "hex:"},
        {{L"", REG_BINARY, Counting(50)}, ""}, // one line of 50 bytes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.value.name));
        std::string data = FormatRegData(c.value);
        // An empty expectation means the exact text is not compared; the row still has to stay on
        // one line and read back the same. For 50 bytes that line is 4 + 149 = 153 characters.
        if (!c.data.empty()) {
            EXPECT_EQ(data, c.data);
        }
        EXPECT_EQ(data.find('\n'), std::string::npos);
        DWORD type = 0;
        std::vector<BYTE> bytes;
        ASSERT_TRUE(ParseRegData(data, type, bytes)) << data;
        EXPECT_EQ(type, c.value.type);
        EXPECT_EQ(bytes, c.value.data);

        Tree tree;
        tree.CreateKey(L"HKEY_LOCAL_MACHINE\\Software")
            .SetValue(c.value.name, c.value.type, c.value.data);
        // The newlines on both sides demand whole lines, not a part of one. The file folds long
        // byte lists, so for the 50-byte row FormatRegValue must fold at the same places, whereas
        // FormatRegData may not fold at all.
        EXPECT_NE(FormatRegFile(tree).find("\n" + FormatRegValue(c.value) + "\n"),
                  std::string::npos)
            << FormatRegValue(c.value);
    }
    // Only the refusal counts here; type and bytes are not looked at afterwards. Among the texts
    // are nine digits for a dword, three for a byte, a string holding a line break and a byte that
    // is not UTF-8.
    for (const char* refused : {"dword:1g", "dword:100000000", "text", "\"a", "\"a\nb\"", "hex:012",
                                "hex(x):00", "\xff"}) {
        DWORD type;
        std::vector<BYTE> bytes;
        EXPECT_FALSE(ParseRegData(refused, type, bytes)) << refused;
    }
}

} // namespace
} // namespace handheld::registry
