// Requests that name a window by its title: the form, and which window a
// process takes for the title.
#include "remote/titled_request.h"
#include "remote/window_requests.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "testing/fresh_device_test.h"

namespace {

using handheld::gwes::AnswerWindowRequest;
using handheld::gwes::FormatWindowHandle;
using handheld::gwes::kNoWindowTitled;
using handheld::gwes::ParseTitledRequest;
using handheld::gwes::TitledRequest;
using handheld::gwes::remote::Request;

TEST(TitledRequestForm, ReadsBackWhatIsWrittenAndNothingElse) {
    const Request written = TitledRequest("Zelto Equaliser", "slide", {"1005", "30"});
    std::optional<handheld::gwes::TitledRequestParts> read = ParseTitledRequest(written);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->title, "Zelto Equaliser");
    EXPECT_EQ(ForWindow(*read, "0x10"), (Request{"slide", "0x10", "1005", "30"}));
    EXPECT_EQ(ForWindow(*ParseTitledRequest(TitledRequest("", "controls", {})), "0x10"),
              (Request{"controls", "0x10"}));

    const std::vector<Request> others = {
        {"titled"},
        {"titled", "Zelto Equaliser"},
        {"controls", "0x10"},
        TitledRequest("Zelto Equaliser", "titled", {"Other", "controls"}),
    };
    for (const Request& other : others)
        EXPECT_FALSE(ParseTitledRequest(other)) << other.size();
}

using TitledWindows = handheld::testing::FreshDeviceTest;

HWND Dialog(const wchar_t* title, DWORD style) {
    return CreateWindowExW(0, L"Dialog", title, style, 0, 0, 240, 320, NULL, NULL, NULL, NULL);
}

TEST_F(TitledWindows, TheProcessTakesItsFirstTopLevelWindowOfTheTitle) {
    // Two of the same title, the first hidden: whatever is asked is asked
    // of the first, as a client picking from the process's list takes it.
    HWND first = Dialog(L"Same", 0);
    HWND second = Dialog(L"Same", WS_VISIBLE);
    HWND greek = Dialog(L"\u0395\u03be\u03bf\u03b4\u03bf\u03c2", WS_VISIBLE);
    CreateWindowExW(0, L"static", L"Only a control", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, second,
                    reinterpret_cast<HMENU>(7), NULL, NULL);
    struct Case {
        std::string title;
        int status;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"Same", 0, "0"},
        {"\xce\x95\xce\xbe\xce\xbf\xce\xb4\xce\xbf\xcf\x82", 0, "1"},
        {"same", kNoWindowTitled, "no window titled \"same\""},
        {"Only a control", kNoWindowTitled, "no window titled \"Only a control\""},
        {"", kNoWindowTitled, "no window titled \"\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        handheld::gwes::remote::Reply reply =
            AnswerWindowRequest(TitledRequest(c.title, "visible", {}));
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body, c.body);
    }
    // The request itself is answered as the one by handle is, failures too.
    for (const Request& request : {Request{"show", "bad"}, Request{"frobnicate"}}) {
        Request byTitle = TitledRequest("Same", request[0], {request.begin() + 1, request.end()});
        Request byHandle = request;
        byHandle.insert(byHandle.begin() + 1, FormatWindowHandle(first));
        handheld::gwes::remote::Reply titled = AnswerWindowRequest(byTitle);
        handheld::gwes::remote::Reply handled = AnswerWindowRequest(byHandle);
        EXPECT_EQ(titled.status, handled.status);
        EXPECT_EQ(titled.body, handled.body);
        EXPECT_NE(titled.status, 0);
    }
    DestroyWindow(first);
    EXPECT_EQ(AnswerWindowRequest(TitledRequest("Same", "visible", {})).body, "1");
    DestroyWindow(second);
    DestroyWindow(greek);
    EXPECT_EQ(AnswerWindowRequest(TitledRequest("Same", "visible", {})).status, kNoWindowTitled);
}

} // namespace
