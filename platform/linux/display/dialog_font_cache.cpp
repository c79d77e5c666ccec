// The record is a few lines of text:
//   handheld-dialog-font 1
//   face POINTS DPI INDEX UNITS-X UNITS-Y PATH
//   file PATH-STATE PATH          (one a file the finding depended on)
//   variable NAME                 (unset) or variable NAME=VALUE
// where PATH-STATE is "- - - -" for a missing file, else its size, inode,
// and modification and change times in nanoseconds.
#include "display/dialog_font_cache.h"

#include "base/device_directory.h"

#include <cstdlib>
#include <fcntl.h>
#include <charconv>
#include <string_view>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace handheld::display {

using gwes::kScreenDpi;
using gwes::PlausibleBaseUnits;

namespace {

const char kHeader[] = "handheld-dialog-font 1";
const char kFileName[] = "dialog-font.cache";
constexpr size_t kLongestRecord = 64 * 1024;

long long Nanoseconds(const timespec& t) {
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// What a file is now, as the record writes it.
std::string StateOf(const std::string& path) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
        return "- - - -";
    return std::to_string(status.st_size) + " " + std::to_string(status.st_ino) + " " +
           std::to_string(Nanoseconds(status.st_mtim)) + " " +
           std::to_string(Nanoseconds(status.st_ctim));
}

std::string VariableNow(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value ? name + "=" + value : name;
}

bool OneLine(const std::string& text) {
    return text.find('\n') == std::string::npos;
}

std::optional<std::string> ReadWhole(const std::filesystem::path& file) {
    DeviceFile opened = OpenDeviceFile(file, O_RDONLY);
    if (opened.fd < 0)
        return std::nullopt;
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = read(opened.fd, buffer, sizeof buffer)) > 0 && text.size() <= kLongestRecord)
        text.append(buffer, static_cast<size_t>(got));
    close(opened.fd);
    if (got < 0 || text.size() > kLongestRecord)
        return std::nullopt;
    return text;
}

// The first `count` words of `line` and what follows them after a space
// (a path, which may hold spaces); false when there are fewer.
bool Split(std::string_view line, size_t count, std::vector<std::string_view>& words,
           std::string_view& rest) {
    words.clear();
    for (size_t i = 0; i < count; ++i) {
        size_t space = line.find(' ');
        if (space == std::string_view::npos)
            return false;
        words.push_back(line.substr(0, space));
        line.remove_prefix(space + 1);
    }
    rest = line;
    return true;
}

bool Number(std::string_view text, int& value) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// The face's numbers are trusted from here on: the dialogs are laid out in
// its base units and the driver opens the face by its index. So they must
// be what a driver could have measured for the size and resolution gwes
// asks for: base units an 8-point font at 96 dpi can have (gwes/screen.h),
// and an index FreeType opens a face by. A negative index only asks FreeType
// whether the file is a font; any other int names a face (its number in the
// low 16 bits, a variable font's named instance above, as fontconfig gives
// them), and one the file does not hold fails to open, so the driver finds
// the font anew to draw with.
bool AFaceGwesAskedFor(const DialogFontFace& face) {
    return face.points == kDialogFontPoints && face.dpi == kScreenDpi && face.index >= 0 &&
           PlausibleBaseUnits(face.units);
}

} // namespace

std::optional<std::filesystem::path> DialogFontCacheFile() {
    try {
        return MachineCacheFolder() / kFileName;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<DialogFontFace> ReadDialogFontCache(const std::filesystem::path& file) {
    std::optional<std::string> text = ReadWhole(file);
    if (!text)
        return std::nullopt;
    std::string_view rest = *text;
    size_t end = rest.find('\n');
    if (end == std::string_view::npos || rest.substr(0, end) != kHeader)
        return std::nullopt;
    rest.remove_prefix(end + 1);

    DialogFontFace face;
    bool sawFace = false, sawFontFile = false;
    std::vector<std::string_view> words;
    std::string_view tail;
    // Every line ends in a newline: a record cut short within a line is no
    // record.
    while ((end = rest.find('\n')) != std::string_view::npos) {
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end + 1);
        if (!sawFace) {
            sawFace = Split(line, 6, words, tail) && words[0] == "face" &&
                      Number(words[1], face.points) && Number(words[2], face.dpi) &&
                      Number(words[3], face.index) && Number(words[4], face.units.x) &&
                      Number(words[5], face.units.y) && !tail.empty();
            if (!sawFace || !AFaceGwesAskedFor(face))
                return std::nullopt;
            face.file = tail;
        } else if (Split(line, 5, words, tail) && words[0] == "file") {
            std::string path(tail);
            std::string state = StateOf(path);
            // The four words of state, as they were then and are now.
            if (line.substr(5, tail.data() - line.data() - 6) != state)
                return std::nullopt; // changed, gone or come since
            if (path == face.file)
                sawFontFile = true;
            else
                face.files.push_back(path);
        } else if (Split(line, 1, words, tail) && words[0] == "variable") {
            std::string name(tail.substr(0, tail.find('=')));
            if (name.empty() || tail != VariableNow(name))
                return std::nullopt;
            face.variables.push_back(name);
        } else {
            return std::nullopt;
        }
    }
    // The font file's line comes last: a record without it may have lost
    // others too.
    if (!sawFontFile || !rest.empty())
        return std::nullopt;
    return face;
}

bool WriteDialogFontCache(const std::filesystem::path& file, const DialogFontFace& face) {
    std::string record = std::string(kHeader) + "\n";
    record += "face " + std::to_string(face.points) + " " + std::to_string(face.dpi) + " " +
              std::to_string(face.index) + " " + std::to_string(face.units.x) + " " +
              std::to_string(face.units.y) + " " + face.file + "\n";
    bool fits = !face.file.empty() && OneLine(face.file);
    // The font file last: a record is whole only once it is there.
    for (const std::string& path : face.files) {
        fits = fits && OneLine(path) && path != face.file;
        record += "file " + StateOf(path) + " " + path + "\n";
    }
    for (const std::string& name : face.variables) {
        std::string now = VariableNow(name);
        fits = fits && OneLine(now) && !name.empty() && name.find('=') == std::string::npos;
        record += "variable " + now + "\n";
    }
    record += "file " + StateOf(face.file) + " " + face.file + "\n";
    if (!fits)
        return false;

    std::filesystem::path fresh = file;
    fresh += ".new-" + std::to_string(getpid());
    unlink(fresh.c_str());
    DeviceFile opened = OpenDeviceFile(fresh, O_WRONLY | O_CREAT);
    if (opened.fd < 0)
        return false;
    bool written =
        write(opened.fd, record.data(), record.size()) == static_cast<ssize_t>(record.size());
    written = close(opened.fd) == 0 && written;
    if (!written || rename(fresh.c_str(), file.c_str()) != 0) {
        unlink(fresh.c_str());
        return false;
    }
    return true;
}

} // namespace handheld::display
