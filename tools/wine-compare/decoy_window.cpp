// decoy-window TITLE: a top-level window of the static class titled TITLE,
// shown, on the device of HANDHELD_DIR, until the process is ended: a window
// of another class with the panel's title, for the comparison's look-ups of
// the panel by class and title (FindWindowW must pass it over).
#include <windows.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: decoy-window TITLE\n");
        return 2;
    }
    const std::string title = argv[1];
    const std::wstring wide(title.begin(), title.end()); // the titles it is given are ASCII
    HWND window = CreateWindowExW(0, L"static", wide.c_str(), WS_POPUP | WS_VISIBLE, 0, 0, 10, 10,
                                  NULL, NULL, NULL, NULL);
    if (!window) {
        std::fprintf(stderr, "decoy-window: the window cannot be made\n");
        return 1;
    }
    MSG message;
    while (GetMessageW(&message, NULL, 0, 0))
        DispatchMessageW(&message);
    return 0;
}
