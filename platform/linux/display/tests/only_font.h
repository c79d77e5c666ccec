// fontconfig offering one font file only, for the programs a test starts and
// for the test itself: a configuration of the test's own, named by
// FONTCONFIG_FILE while the object lives.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace handheld::display_tests {

class OnlyFont {
  public:
    // A folder of `directory` holds the configuration and fontconfig's cache
    // (a folder of their own, which changes only when fontconfig writes its
    // cache); `font` need not exist (then the machine has no font).
    OnlyFont(const std::filesystem::path& directory, const std::filesystem::path& font) {
        std::filesystem::path folder = directory / "only-font";
        std::filesystem::create_directories(folder);
        std::filesystem::path config = folder / "fonts.conf";
        std::ofstream(config)
            << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
            << "<fontconfig><dir>" << font.parent_path().string() << "</dir><cachedir>"
            << (folder / "cache").string() << "</cachedir><selectfont><rejectfont>"
            << "<glob>*</glob></rejectfont><acceptfont><glob>" << font.string()
            << "</glob></acceptfont></selectfont></fontconfig>\n";
        setenv("FONTCONFIG_FILE", config.c_str(), 1);
    }
    ~OnlyFont() { unsetenv("FONTCONFIG_FILE"); }
    OnlyFont(const OnlyFont&) = delete;
    OnlyFont& operator=(const OnlyFont&) = delete;
};

} // namespace handheld::display_tests
