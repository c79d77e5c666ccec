// Reading dialog templates, classic and extended: every header and control
// field, the three forms of menu, class and text, alignment of the control
// records, and templates that end too soon.
#include "resources/dialog_template.h"
#include "resources/tests/res_file_builder.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace handheld::resources {
namespace {

// The three forms stay distinct in the dump: an ordinal 102 gives #102 without quotes, while a
// string is always quoted, even one that reads "#102".
std::string Describe(const TemplateName& name) {
    switch (name.kind) {
    case TemplateName::Kind::None:
        return "-";
    case TemplateName::Kind::Ordinal:
        return "#" + std::to_string(name.ordinal);
    case TemplateName::Kind::String:
        return "\"" + WideToUtf8(name.text) + "\"";
    }
    return "?";
}

std::string Hex(DWORD value) {
    // Eight digits and the NUL need 9 of the 16 characters.
    char text[16];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

// A template as a few readable lines: the header, then one line a control.
std::string Dump(const DialogTemplate& t) {
    std::string out = std::string(t.extended ? "ex help=" + std::to_string(t.helpId) + " " : "") +
                      "style=" + Hex(t.style) + " ex=" + Hex(t.exStyle) +
                      " at=" + std::to_string(t.x) + "," + std::to_string(t.y) +
                      " size=" + std::to_string(t.cx) + "x" + std::to_string(t.cy) +
                      " menu=" + Describe(t.menu) + " class=" + Describe(t.windowClass) +
                      " title=\"" + WideToUtf8(t.title) + "\"";
    // Without a font the part is left out, so a missing font differs from one whose fields are all
    // zero.
    if (t.hasFont)
        out += " font=" + std::to_string(t.pointSize) + "/" + std::to_string(t.weight) + "/" +
               std::to_string(t.italic) + "/" + std::to_string(t.charset) + " \"" +
               WideToUtf8(t.faceName) + "\"";
    out += "\n";
    for (const DialogItemTemplate& item : t.items) {
        out += "id=" + std::to_string(item.id) + " class=" + WideToUtf8(item.className) +
               " text=" + Describe(item.text) + " style=" + Hex(item.style) +
               " ex=" + Hex(item.exStyle) + " at=" + std::to_string(item.x) + "," +
               std::to_string(item.y) + " size=" + std::to_string(item.cx) + "x" +
               std::to_string(item.cy);
        // Help ids are printed for the extended form only, as in the header line.
        if (t.extended)
            out += " help=" + std::to_string(item.helpId);
        out += " data=";
        // Bytes come out in decimal, each followed by a semicolon: 0xAA appears as "170;".
        for (std::uint8_t byte : item.creationData)
            out += std::to_string(byte) + ";";
        out += "\n";
    }
    return out;
}

// Classic: a menu ordinal, a class string, a title outside ASCII and a font;
// three controls: a predefined class with a string text, a class string with
// an ordinal text and creation data, and one with no text. The header's
// strings leave the first control two bytes of padding, the creation data
// the third one a byte.
ByteBuilder ClassicTemplate() {
    ByteBuilder t;
    // The style includes DS_SETFONT (0x40), which is why a point size and a face name follow the
    // title.
    t.Dword(0x50C80048)
        .Dword(0x00000100)
        .Word(3)
        .Word(static_cast<WORD>(-3))
        .Word(4)
        .Word(156)
        .Word(155);
    // The fixed fields take 18 bytes and these 4 + 18 + 14 + 2 + 14, which makes 70, padded to 72.
    // The title's last character lies outside the 16-bit range and takes two UTF-16 units.
    t.Ordinal(102).String(L"MyDialog").String(L"T\u00ebst\U0001F39A").Word(9).String(L"Tahoma");
    t.AlignToDword();
    // The last Word is the 16-bit control id; 0xFFFF is expected back as -1.
    t.Dword(0x50020000).Dword(0).Word(7).Word(14).Word(80).Word(8).Word(0xFFFF);
    t.Ordinal(0x0082).String(L"Volume:").Word(0);
    t.AlignToDword();
    t.Dword(0x50010009).Dword(0x00000200).Word(7).Word(23).Word(142).Word(19).Word(1001);
    // The 3 counts just the bytes that follow it. They end at offset 175, so the next control
    // starts at 176.
    t.String(L"msctls_trackbar32").Ordinal(0x0065).Word(3).Byte(1).Byte(2).Byte(3);
    t.AlignToDword();
    // The id 40003 does not fit a signed 16-bit value and is expected as 40003 - 65536 = -25533.
    t.Dword(0x50010000).Dword(0).Word(101).Word(2).Word(43).Word(13).Word(40003);
    // The first zero means no text, the second no creation data.
    t.Ordinal(0x0080).Word(0).Word(0);
    return t;
}

// Extended: help ids, the full font record, a 32-bit control id.
ByteBuilder ExtendedTemplate() {
    ByteBuilder t;
    // Version 1 and the 0xFFFF mark identify the extended form. The order then differs from the
    // classic one: help id, extended style, style, and only then the number of controls.
    t.Word(1).Word(0xFFFF).Dword(7).Dword(0x00000008).Dword(0x80C80048).Word(2);
    t.Word(0).Word(0).Word(120).Word(60);
    // No menu, then the class as an ordinal: 0x8002 is the #32770 of the expected dump.
    t.Word(0).Ordinal(0x8002).String(L"Ex");
    // Point size, weight, italic and character set precede the face name; the classic form has
    // only the point size there.
    t.Word(8).Word(700).Byte(1).Byte(1).String(L"MS Shell Dlg");
    t.AlignToDword();
    // Help id and extended style come before the style here too. The id takes 32 bits: 0x12345 is
    // 74565, which a 16-bit read would cut to 0x2345.
    t.Dword(9).Dword(0).Dword(0x50010003).Word(1).Word(2).Word(3).Word(4).Dword(0x00012345);
    t.Ordinal(0x0080).String(L"On").Word(2).Byte(0xAA).Byte(0xBB);
    t.AlignToDword();
    // All 32 bits set give the id -1, as 0xFFFF does in the classic form.
    t.Dword(0).Dword(0).Dword(0x50000000).Word(5).Word(6).Word(7).Word(8).Dword(0xFFFFFFFF);
    t.String(L"Custom").Word(0).Word(0);
    return t;
}

DialogTemplate Parse(const ByteBuilder& bytes) {
    DialogTemplate out;
    std::string error;
    // EXPECT rather than ASSERT, because ASSERT needs a function returning void. After a failure
    // the caller still gets `out`, whatever it holds.
    EXPECT_TRUE(ParseDialogTemplate(bytes.Bytes().data(), bytes.Size(), out, error)) << error;
    return out;
}

TEST(DialogTemplate, ReadsAClassicTemplate) {
    EXPECT_EQ(Dump(Parse(ClassicTemplate())),
              "style=50c80048 ex=00000100 at=-3,4 size=156x155 menu=#102 class=\"MyDialog\" "
              "title=\"T\u00ebst\U0001F39A\" font=9/0/0/0 \"Tahoma\"\n"
              "id=-1 class=Static text=\"Volume:\" style=50020000 ex=00000000 at=7,14 size=80x8 "
              "data=\n"
              "id=1001 class=msctls_trackbar32 text=#101 style=50010009 ex=00000200 at=7,23 "
              "size=142x19 data=1;2;3;\n"
              "id=-25533 class=Button text=- style=50010000 ex=00000000 at=101,2 size=43x13 "
              "data=\n");
}

TEST(DialogTemplate, ReadsAnExtendedTemplate) {
    EXPECT_EQ(Dump(Parse(ExtendedTemplate())),
              "ex help=7 style=80c80048 ex=00000008 at=0,0 size=120x60 menu=- class=#32770 "
              "title=\"Ex\" font=8/700/1/1 \"MS Shell Dlg\"\n"
              "id=74565 class=Button text=\"On\" style=50010003 ex=00000000 at=1,2 size=3x4 "
              "help=9 data=170;187;\n"
              "id=-1 class=Custom text=- style=50000000 ex=00000000 at=5,6 size=7x8 help=0 "
              "data=\n");
}

TEST(DialogTemplate, WithoutDsSetFontHasNoFont) {
    ByteBuilder t;
    t.Dword(0x00C80000).Dword(0).Word(0).Word(0).Word(0).Word(10).Word(10);
    // The bytes after the title look like a font record, but the style lacks DS_SETFONT, so they
    // must not be taken for one. With no controls declared, nothing else claims them either.
    t.String(L"MENU").Ordinal(0x8002).String(L"Plain").Word(8).String(L"not a font");
    DialogTemplate parsed = Parse(t);
    EXPECT_FALSE(parsed.hasFont);
    EXPECT_EQ(parsed.faceName, L"");
    EXPECT_EQ(Dump(parsed), "style=00c80000 ex=00000000 at=0,0 size=10x10 menu=\"MENU\" "
                            "class=#32770 title=\"Plain\"\n");
}

TEST(DialogTemplate, RefusesATemplateThatEndsEarly) {
    for (const ByteBuilder& whole : {ClassicTemplate(), ExtendedTemplate()}) {
        // Tries each proper prefix, from no bytes to all but the last one; the full length is left
        // out because it parses.
        for (std::size_t size = 0; size < whole.Size(); ++size) {
            SCOPED_TRACE(size);
            // A copy of exactly `size` bytes, so that the rest of the template does not lie behind
            // the end the parser is given.
            std::vector<std::uint8_t> cut(whole.Bytes().begin(), whole.Bytes().begin() + size);
            DialogTemplate out;
            std::string error;
            EXPECT_FALSE(ParseDialogTemplate(cut.data(), cut.size(), out, error));
            EXPECT_NE(error.find("runs past the end"), std::string::npos) << error;
        }
    }
}

TEST(DialogTemplate, RefusesAnUnknownPredefinedClass) {
    ByteBuilder t;
    t.Dword(0x00C80000).Dword(0).Word(1).Word(0).Word(0).Word(10).Word(10);
    t.Word(0).Word(0).String(L"");
    t.AlignToDword();
    t.Dword(0x50000000).Dword(0).Word(0).Word(0).Word(1).Word(1).Word(5);
    // The predefined classes are 0x0080 to 0x0085, so 0x0086 (134) is the first value past them.
    // The rest of the template is complete, which leaves the class as the only reason to refuse
    // it.
    t.Ordinal(0x0086).Word(0).Word(0);
    DialogTemplate out;
    std::string error;
    EXPECT_FALSE(ParseDialogTemplate(t.Bytes().data(), t.Size(), out, error));
    // The message counts controls from 1 and gives the class in decimal.
    EXPECT_EQ(error, "control 1: unknown predefined class 134");
}

} // namespace
} // namespace handheld::resources
