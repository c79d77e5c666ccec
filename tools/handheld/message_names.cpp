/*
 * Turns a window message's name into its number by searching a constant table from first entry to
 * last, ignoring case. The table is built by a macro that takes each constant once and yields both
 * its spelling and its value, so the numbers come from windows.h and commctrl.h. A name outside
 * the table gives an empty result, and the caller decides what that means.
 */
#include "message_names.h"

#include "command.h"

#include <commctrl.h>
#include <windows.h>

namespace handheld::tool {

namespace {

struct MessageName {
    const char* name;
    std::uint32_t message;
};

// Every message the platform's headers declare, by the header's own
// constant, so that a name cannot stand for another number than the
// program's. WM_USER is the first of a class's own messages; DM_, BM_ and
// TBM_ are the dialog's, the button's and the trackbar's.
#define HANDHELD_MESSAGE(name)                                                                     \
    { #name, name }
// In HANDHELD_MESSAGE(WM_CLOSE), #name keeps the argument unexpanded and gives the text
// "WM_CLOSE", while the plain second use expands to the header's number. A constant the headers do
// not declare therefore fails to compile.
const MessageName kMessages[] = {
    HANDHELD_MESSAGE(WM_NULL),         HANDHELD_MESSAGE(WM_CREATE),
    HANDHELD_MESSAGE(WM_DESTROY),      HANDHELD_MESSAGE(WM_MOVE),
    HANDHELD_MESSAGE(WM_SIZE),         HANDHELD_MESSAGE(WM_ACTIVATE),
    HANDHELD_MESSAGE(WM_SETFOCUS),     HANDHELD_MESSAGE(WM_KILLFOCUS),
    HANDHELD_MESSAGE(WM_ENABLE),       HANDHELD_MESSAGE(WM_SETTEXT),
    HANDHELD_MESSAGE(WM_GETTEXT),      HANDHELD_MESSAGE(WM_GETTEXTLENGTH),
    HANDHELD_MESSAGE(WM_PAINT),        HANDHELD_MESSAGE(WM_CLOSE),
    HANDHELD_MESSAGE(WM_QUIT),         HANDHELD_MESSAGE(WM_SHOWWINDOW),
    HANDHELD_MESSAGE(WM_CANCELMODE),   HANDHELD_MESSAGE(WM_CAPTURECHANGED),
    HANDHELD_MESSAGE(WM_SETFONT),      HANDHELD_MESSAGE(WM_GETDLGCODE),
    HANDHELD_MESSAGE(WM_KEYDOWN),      HANDHELD_MESSAGE(WM_KEYUP),
    HANDHELD_MESSAGE(WM_CHAR),         HANDHELD_MESSAGE(WM_INITDIALOG),
    HANDHELD_MESSAGE(WM_COMMAND),      HANDHELD_MESSAGE(WM_SYSCOMMAND),
    HANDHELD_MESSAGE(WM_TIMER),        HANDHELD_MESSAGE(WM_HSCROLL),
    HANDHELD_MESSAGE(WM_VSCROLL),      HANDHELD_MESSAGE(WM_MOUSEMOVE),
    HANDHELD_MESSAGE(WM_LBUTTONDOWN),  HANDHELD_MESSAGE(WM_LBUTTONUP),
    HANDHELD_MESSAGE(WM_USER),         HANDHELD_MESSAGE(DM_GETDEFID),
    HANDHELD_MESSAGE(BM_GETCHECK),     HANDHELD_MESSAGE(BM_SETCHECK),
    HANDHELD_MESSAGE(BM_GETSTATE),     HANDHELD_MESSAGE(BM_SETSTATE),
    HANDHELD_MESSAGE(BM_CLICK),        HANDHELD_MESSAGE(TBM_GETPOS),
    HANDHELD_MESSAGE(TBM_GETRANGEMIN), HANDHELD_MESSAGE(TBM_GETRANGEMAX),
    HANDHELD_MESSAGE(TBM_SETPOS),      HANDHELD_MESSAGE(TBM_SETRANGE),
    HANDHELD_MESSAGE(TBM_SETRANGEMIN), HANDHELD_MESSAGE(TBM_SETRANGEMAX),
    HANDHELD_MESSAGE(TBM_SETPAGESIZE), HANDHELD_MESSAGE(TBM_GETPAGESIZE),
    HANDHELD_MESSAGE(TBM_SETLINESIZE), HANDHELD_MESSAGE(TBM_GETLINESIZE),
};
#undef HANDHELD_MESSAGE

} // namespace

std::optional<std::uint32_t> MessageByName(const std::string& name) {
    std::string lower = Lowercase(name);
    // The table keeps the headers' capitals, so both sides are lowered before comparing:
    // "tbm_setpos" meets TBM_SETPOS. The whole name must match; "close" finds nothing.
    for (const MessageName& known : kMessages)
        if (Lowercase(known.name) == lower)
            return known.message;
    // Not 0, which is itself a message, WM_NULL.
    return std::nullopt;
}

} // namespace handheld::tool
