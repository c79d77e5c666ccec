// A dialog template as the resource compiler lays it out, read into plain
// values for the dialog manager. Both layouts are taken: the classic one
// (DLGTEMPLATE, then DLGITEMTEMPLATE records) and the extended one (signature
// 0xFFFF after version 1, with help ids, 32-bit control ids and a fuller font
// record).
//
// In the bytes every string is UTF-16LE and NUL-terminated; a menu, class or
// text field is either empty (0x0000), an ordinal (0xFFFF then the 16-bit
// value) or such a string. Each control record starts at a 4-byte boundary
// counted from the template's first byte, and ends with a 16-bit count of
// creation data bytes and those bytes.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace handheld::resources {

// A menu, class or text field of a template.
struct TemplateName {
    enum class Kind { None, Ordinal, String };
    Kind kind = Kind::None;
    WORD ordinal = 0;  // Kind::Ordinal
    std::wstring text; // Kind::String
};

struct DialogItemTemplate {
    DWORD helpId = 0; // extended templates only
    DWORD style = 0;
    DWORD exStyle = 0;
    short x = 0;
    short y = 0;
    short cx = 0;
    short cy = 0;
    // As GetDlgCtrlID gives it: a classic template's 16-bit id is signed,
    // so the labels' 0xFFFF is -1.
    int id = 0;
    // The predefined ordinals 0x0080..0x0085 come out as their class names
    // "Button", "Edit", "Static", "ListBox", "ScrollBar", "ComboBox".
    std::wstring className;
    TemplateName text;
    std::vector<std::uint8_t> creationData;
};

struct DialogTemplate {
    bool extended = false;
    DWORD helpId = 0; // extended templates only
    DWORD style = 0;
    DWORD exStyle = 0;
    short x = 0;
    short y = 0;
    short cx = 0;
    short cy = 0;
    TemplateName menu;
    TemplateName windowClass;
    std::wstring title;
    // Present when the style has DS_SETFONT. A classic template gives only
    // the point size and the face; weight, italic and charset stay 0.
    bool hasFont = false;
    WORD pointSize = 0;
    WORD weight = 0;
    BYTE italic = 0;
    BYTE charset = 0;
    std::wstring faceName;
    std::vector<DialogItemTemplate> items;
};

// Reads the template in the `size` bytes at `data` into `out`. False with a
// one-line reason ("control 3: text runs past the end") when the bytes end
// before the template does, or a control has no class or names an unknown
// predefined one; `out` is then unspecified. Bytes after the last control are
// ignored.
bool ParseDialogTemplate(const void* data, std::size_t size, DialogTemplate& out,
                         std::string& error);

} // namespace handheld::resources
