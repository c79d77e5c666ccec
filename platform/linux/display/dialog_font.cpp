#include "display/dialog_font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <strings.h>
#include <unordered_map>
#include <vector>

namespace handheld::display {

namespace {

struct FaceFile {
    std::string path;
    int index = 0;
    std::vector<std::string> foundWith; // the files and folders fontconfig went by
};

// What fontconfig reads from the environment to choose a font.
const char* const kFontconfigVariables[] = {"FONTCONFIG_FILE",
                                            "FONTCONFIG_PATH",
                                            "FONTCONFIG_SYSROOT",
                                            "HOME",
                                            "XDG_CONFIG_HOME",
                                            "XDG_DATA_HOME",
                                            "FC_LANG",
                                            "LC_ALL",
                                            "LC_CTYPE",
                                            "LANG"};

void AddAll(FcStrList* list, std::vector<std::string>& into) {
    if (!list)
        return;
    while (FcChar8* path = FcStrListNext(list))
        into.push_back(reinterpret_cast<const char*>(path));
    FcStrListDone(list);
}

// The configuration's files and the folders they are in (a file added to or
// removed from conf.d changes its folder), the places of the user's own
// configuration, which the system's includes when they come to be, and the
// font folders scanned (a font installed or removed changes its folder).
std::vector<std::string> ConfigurationAndFontFolders() {
    std::vector<std::string> files;
    AddAll(FcConfigGetConfigFiles(nullptr), files);
    std::vector<std::string> found = files;
    auto add = [&](const std::string& path) {
        if (!path.empty() && std::find(found.begin(), found.end(), path) == found.end())
            found.push_back(path);
    };
    for (const std::string& file : files)
        add(file.substr(0, file.rfind('/')));
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    if (config && *config)
        add(std::string(config) + "/fontconfig");
    else if (home && *home)
        add(std::string(home) + "/.config/fontconfig");
    if (home && *home) {
        add(std::string(home) + "/.fonts.conf");
        add(std::string(home) + "/.fonts.conf.d");
    }
    std::vector<std::string> folders;
    AddAll(FcConfigGetFontDirs(nullptr), folders);
    for (const std::string& folder : folders)
        add(folder);
    return found;
}

bool HasFamily(FcPattern* match, const char* wanted) {
    FcChar8* family = nullptr;
    for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &family) == FcResultMatch; ++i)
        if (strcasecmp(reinterpret_cast<const char*>(family), wanted) == 0)
            return true;
    return false;
}

// fontconfig's best match for `pattern`, which this takes over; with
// `requiredFamily`, only a face of that family counts.
std::optional<FaceFile> Match(FcPattern* pattern, const char* requiredFamily) {
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match)
        return std::nullopt;
    std::optional<FaceFile> found;
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
        (!requiredFamily || HasFamily(match, requiredFamily))) {
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        found = FaceFile{reinterpret_cast<const char*>(file), index, {}};
    }
    FcPatternDestroy(match);
    return found;
}

FcPattern* RegularPattern(const char* family) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    return pattern;
}

std::optional<FaceFile> FindDialogFace() {
    if (!FcInit())
        return std::nullopt;
    // fontconfig always answers with something; only Tahoma itself is taken
    // for Tahoma.
    std::optional<FaceFile> face = Match(RegularPattern("Tahoma"), "Tahoma");
    if (!face) {
        FcPattern* sans = RegularPattern("sans-serif");
        FcPatternAddInteger(sans, FC_WIDTH, FC_WIDTH_SEMICONDENSED);
        face = Match(sans, nullptr);
    }
    if (face)
        face->foundWith = ConfigurationAndFontFolders();
    // Asked once: what it holds is given back.
    FcFini();
    return face;
}

int Scaled(long fontUnits, int emPixels, int unitsPerEm) {
    return static_cast<int>(std::lround(static_cast<double>(fontUnits) * emPixels / unitsPerEm));
}

struct Glyph {
    int advance = 0;
    int left = 0; // from the pen to the bitmap's first column
    int top = 0;  // from the baseline up to the bitmap's first row
    int width = 0;
    int rows = 0;
    std::vector<std::uint8_t> coverage;
};

} // namespace

int PointsToPixels(int points, int dpi) {
    return (points * dpi + 36) / 72;
}

gwes::BaseUnits BaseUnitsFromLetters(int lettersWidth, int cellHeight) {
    // Twice the average over 52 letters is the width over 26; adding one
    // and halving rounds it to the nearest pixel.
    return {(lettersWidth / 26 + 1) / 2, cellHeight};
}

struct DialogFont::Faces {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    mutable std::mutex lock; // FreeType's face and the cache serve one caller at a time
    mutable std::unordered_map<wchar_t, Glyph> glyphs;

    ~Faces() {
        if (face)
            FT_Done_Face(face);
        if (library)
            FT_Done_FreeType(library);
    }

    // Glyphs stay put once made, so the reference outlives the lock.
    const Glyph& GlyphOf(wchar_t c) const {
        std::lock_guard<std::mutex> guard(lock);
        auto found = glyphs.find(c);
        if (found != glyphs.end())
            return found->second;
        Glyph glyph;
        if (FT_Load_Char(face, static_cast<FT_ULong>(c), FT_LOAD_DEFAULT | FT_LOAD_RENDER) == 0) {
            FT_GlyphSlot slot = face->glyph;
            glyph.advance = static_cast<int>((slot->advance.x + 32) >> 6);
            glyph.left = slot->bitmap_left;
            glyph.top = slot->bitmap_top;
            const FT_Bitmap& bitmap = slot->bitmap;
            if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
                glyph.width = static_cast<int>(bitmap.width);
                glyph.rows = static_cast<int>(bitmap.rows);
                glyph.coverage.resize(static_cast<size_t>(glyph.width) * glyph.rows);
                for (int y = 0; y < glyph.rows; ++y)
                    std::memcpy(&glyph.coverage[static_cast<size_t>(y) * glyph.width],
                                bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch,
                                static_cast<size_t>(glyph.width));
            }
        }
        return glyphs.emplace(c, std::move(glyph)).first->second;
    }
};

DialogFont::~DialogFont() = default;

std::unique_ptr<DialogFont> DialogFont::Open() {
    std::optional<FaceFile> file = FindDialogFace();
    if (!file)
        return nullptr;
    std::unique_ptr<DialogFont> font = OpenFace(file->path, file->index);
    if (font)
        font->foundWithFiles_ = file->foundWith;
    return font;
}

std::unique_ptr<DialogFont> DialogFont::OpenFace(const std::string& file, int index) {
    auto faces = std::make_unique<Faces>();
    if (FT_Init_FreeType(&faces->library) != 0 ||
        FT_New_Face(faces->library, file.c_str(), index, &faces->face) != 0)
        return nullptr;
    int em = PointsToPixels(kDialogFontPoints, kScreenDpi);
    if (FT_Set_Pixel_Sizes(faces->face, 0, static_cast<FT_UInt>(em)) != 0)
        return nullptr;

    std::unique_ptr<DialogFont> font(new DialogFont());
    font->file_ = file;
    font->index_ = index;
    font->emPixels_ = em;
    // The character cell as the platform measures a font: the ascent and
    // descent its Windows metrics give, else the face's own.
    FT_Face face = faces->face;
    long ascent = face->ascender, descent = -face->descender;
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        os2 && os2->usWinAscent + os2->usWinDescent > 0) {
        ascent = os2->usWinAscent;
        descent = os2->usWinDescent;
    }
    font->ascent_ = Scaled(ascent, em, face->units_per_EM);
    font->descent_ = Scaled(descent, em, face->units_per_EM);
    font->faces_ = std::move(faces);
    font->baseUnits_ = BaseUnitsFromLetters(
        font->TextWidth(L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"),
        font->CellHeight());
    return font;
}

DialogFontFace DialogFont::Face() const {
    DialogFontFace face;
    face.file = file_;
    face.index = index_;
    face.points = kDialogFontPoints;
    face.dpi = kScreenDpi;
    face.units = baseUnits_;
    face.files = foundWithFiles_;
    face.variables.assign(std::begin(kFontconfigVariables), std::end(kFontconfigVariables));
    return face;
}

int DialogFont::TextWidth(const std::wstring& text) const {
    int width = 0;
    for (wchar_t c : text)
        width += faces_->GlyphOf(c).advance;
    return width;
}

void DialogFont::Draw(const std::wstring& text, int x, int baseline, const PlotPixel& plot) const {
    for (wchar_t c : text) {
        const Glyph& glyph = faces_->GlyphOf(c);
        for (int row = 0; row < glyph.rows; ++row)
            for (int column = 0; column < glyph.width; ++column) {
                std::uint8_t coverage =
                    glyph.coverage[static_cast<size_t>(row) * glyph.width + column];
                if (coverage)
                    plot(x + glyph.left + column, baseline - glyph.top + row, coverage);
            }
        x += glyph.advance;
    }
}

} // namespace handheld::display
