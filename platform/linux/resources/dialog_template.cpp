/*
 * Turns the bytes of a dialog template into plain values in one forward pass: header, then
 * optional font, then one record per control. A single ByteReader carries the position through the
 * helpers, so they must run in layout order. The header decides between the classic and extended
 * layouts, and that choice is passed to each control. The first failure stops the parse and leaves
 * its reason in the error string.
 */
#include "resources/dialog_template.h"

#include "resources/byte_reader.h"

#include <utility>

namespace handheld::resources {

namespace {

constexpr WORD kExtendedSignature = 0xFFFF;
constexpr WORD kOrdinalMarker = 0xFFFF;

// A menu, class or control text field: empty, an ordinal or a string.
bool ReadName(ByteReader& in, TemplateName& name) {
    // The first word selects the form, but for a string it is already the first character. The
    // start is kept so that String can read it again.
    std::size_t start = in.Position();
    WORD first;
    if (!in.Word(first))
        return false;
    name = TemplateName();
    if (first == 0)
        return true;
    if (first == kOrdinalMarker) {
        name.kind = TemplateName::Kind::Ordinal;
        if (in.Word(name.ordinal))
            return true;
        in.Seek(start);
        return false;
    }
    in.Seek(start);
    name.kind = TemplateName::Kind::String;
    return in.String(name.text);
}

// Ordinals index the table from 0x0080, so 0x0082 gives entry 2, "Static". The range check must
// come first, as it keeps the index within 0 to 5.
bool PredefinedClassName(WORD ordinal, std::wstring& name) {
    static const wchar_t* const kNames[] = {L"Button",  L"Edit",      L"Static",
                                            L"ListBox", L"ScrollBar", L"ComboBox"};
    if (ordinal < 0x0080 || ordinal > 0x0085)
        return false;
    name = kNames[ordinal - 0x0080];
    return true;
}

bool Fail(std::string& error, const std::string& reason) {
    error = reason;
    return false;
}

// Stops right after the title or font without aligning. ParseItem aligns before each record, so a
// template with no controls needs no trailing padding.
bool ParseHeader(ByteReader& in, DialogTemplate& out, WORD& count, std::string& error) {
    WORD first, second;
    if (!in.Word(first) || !in.Word(second))
        return Fail(error, "header runs past the end");
    // Both words must match, since a classic template begins with its style here. Words 0x0040 and
    // 0x80C8 are not the signature and become style 0x80C80040.
    out.extended = first == 1 && second == kExtendedSignature;
    bool fixed = true;
    if (out.extended) {
        // The extended layout puts exStyle before style, the reverse of the classic one. The &&
        // chain fixes the read order and stops at the first short read.
        fixed = in.Dword(out.helpId) && in.Dword(out.exStyle) && in.Dword(out.style);
    } else {
        out.style = static_cast<DWORD>(first) | (static_cast<DWORD>(second) << 16);
        fixed = in.Dword(out.exStyle);
    }
    fixed = fixed && in.Word(count) && in.Short(out.x) && in.Short(out.y) && in.Short(out.cx) &&
            in.Short(out.cy);
    if (!fixed)
        return Fail(error, "header runs past the end");
    if (!ReadName(in, out.menu))
        return Fail(error, "menu runs past the end");
    if (!ReadName(in, out.windowClass))
        return Fail(error, "class runs past the end");
    if (!in.String(out.title))
        return Fail(error, "title runs past the end");
    // Tested after both layouts have filled in style. Without the flag no font bytes are consumed,
    // and the controls follow the title.
    out.hasFont = (out.style & DS_SETFONT) != 0;
    if (out.hasFont) {
        bool font = in.Word(out.pointSize);
        if (out.extended)
            font = font && in.Word(out.weight) && in.Byte(out.italic) && in.Byte(out.charset);
        if (!font || !in.String(out.faceName))
            return Fail(error, "font runs past the end");
    }
    return true;
}

bool ParseItem(ByteReader& in, bool extended, DialogItemTemplate& item, const std::string& where,
               std::string& error) {
    if (!in.AlignToDword())
        return Fail(error, where + "runs past the end");
    bool fixed;
    if (extended) {
        DWORD id = 0;
        fixed = in.Dword(item.helpId) && in.Dword(item.exStyle) && in.Dword(item.style) &&
                in.Short(item.x) && in.Short(item.y) && in.Short(item.cx) && in.Short(item.cy) &&
                in.Dword(id);
        // All 32 bits are kept, so 0xFFFFFFFF becomes -1, matching what the classic branch gives
        // for 0xFFFF.
        item.id = static_cast<int>(id);
    } else {
        WORD id = 0;
        fixed = in.Dword(item.style) && in.Dword(item.exStyle) && in.Short(item.x) &&
                in.Short(item.y) && in.Short(item.cx) && in.Short(item.cy) && in.Word(id);
        item.id = static_cast<short>(id);
    }
    if (!fixed)
        return Fail(error, where + "runs past the end");

    // Kept local because an ordinal class is resolved to a name here, while the header's class and
    // the control's text stay as read.
    TemplateName windowClass;
    if (!ReadName(in, windowClass))
        return Fail(error, where + "class runs past the end");
    switch (windowClass.kind) {
    case TemplateName::Kind::None:
        return Fail(error, where + "has no class");
    case TemplateName::Kind::Ordinal:
        if (!PredefinedClassName(windowClass.ordinal, item.className))
            return Fail(error,
                        where + "unknown predefined class " + std::to_string(windowClass.ordinal));
        break;
    case TemplateName::Kind::String:
        item.className = windowClass.text;
        break;
    }
    if (!ReadName(in, item.text))
        return Fail(error, where + "text runs past the end");
    // The count excludes its own two bytes. Zero leaves creationData empty, and an odd count is
    // evened out by the next record's alignment.
    WORD dataSize;
    if (!in.Word(dataSize) || !in.Bytes(dataSize, item.creationData))
        return Fail(error, where + "creation data runs past the end");
    return true;
}

} // namespace

bool ParseDialogTemplate(const void* data, std::size_t size, DialogTemplate& out,
                         std::string& error) {
    out = DialogTemplate();
    ByteReader in(static_cast<const std::uint8_t*>(data), size);
    WORD count = 0;
    if (!ParseHeader(in, out, count, error))
        return false;
    // Room is made for each control as its record is read, not for the
    // count the header claims: a few bytes that claim 65535 controls would
    // otherwise cost megabytes before they are found short.
    for (WORD i = 0; i < count; ++i) {
        std::string where = "control " + std::to_string(i + 1) + ": ";
        DialogItemTemplate item;
        if (!ParseItem(in, out.extended, item, where, error))
            return false;
        out.items.push_back(std::move(item));
    }
    return true;
}

} // namespace handheld::resources
