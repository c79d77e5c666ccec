// The window requests' table: which counts of arguments each verb takes, and
// the reply to every other count, to an unknown verb and to a window that is
// not there; and which requests are answered at once.
#include "remote/window_requests.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "testing/fresh_device_test.h"

#include <string>
#include <vector>

namespace {

using handheld::remote::AnswerWindowRequest;
using handheld::remote::FormatWindowHandle;
using handheld::remote::Reply;
using handheld::remote::Request;
using handheld::remote::RequestMayBlock;

using WindowRequests = handheld::testing::FreshDeviceTest;

TEST_F(WindowRequests, EachVerbTakesItsCountsAndSaysWhyOtherwise) {
    HWND window = CreateWindowExW(0, L"Dialog", L"Requests", WS_VISIBLE, 0, 0, 240, 320, NULL, NULL,
                                  NULL, NULL);
    ASSERT_TRUE(window);
    const std::string w = FormatWindowHandle(window);
    struct Case {
        Request request;
        int status;
        std::string body; // the whole reply when it failed; its start when done
    };
    const std::vector<Case> cases = {
        {{}, 1, "empty request"},
        {{"frobnicate"}, 1, "frobnicate needs a window"},
        {{"frobnicate", w}, 1, "not a request: frobnicate"},
        {{"visible", "0x0"}, 1, "no such window: 0x0"},
        {{"visible", "window"}, 1, "no such window: window"},
        // About the process: a wrong count has the verb's own usage.
        {{"windows", "anything"}, 0, w + " "},
        {{"find", "*"}, 1, "find takes a class and a title"},
        {{"find", "*", "=Requests", "more"}, 1, "find takes a class and a title"},
        {{"find", "*", "=Requests"}, 0, w},
        {{"spy", w}, 1, "spy takes nothing"},
        {{"spy"}, 0, ""},
        {{"held", w, "more"}, 1, "held takes at most a window"},
        // About a window: a count the verb does not take is no request,
        // but for send, which says what it takes.
        {{"show", w}, 1, "not a request: show"},
        {{"show", w, "5", "more"}, 1, "not a request: show"},
        {{"show", w, "five"}, 1, "not a show command: five"},
        {{"visible", w, "more"}, 0, "1"},
        {{"settext", w}, 1, "not a request: settext"},
        {{"gettext", w, "64", "more"}, 1, "not a request: gettext"},
        {{"key", w}, 1, "not a request: key"},
        {{"release", w, "more"}, 1, "not a request: release"},
        {{"click", w}, 1, "not a request: click"},
        {{"click", w, "1", "thumb", "more"}, 1, "not a request: click"},
        {{"click", w, "1"}, 1, "the window has no control 1"},
        {{"slide", w, "1"}, 1, "not a request: slide"},
        {{"slide", w, "1", "5", "stay"}, 1, "not a request: slide"},
        {{"slide", w, "1", "5", "hold"}, 1, "the window has no control 1"},
        {{"send", w, "12"}, 1, "send takes MSG WPARAM LPARAM as numbers, and a control"},
        {{"send", w, "1", "2", "3", "4", "5"},
         1,
         "send takes MSG WPARAM LPARAM as numbers, and a control"},
        {{"send", w, "0x8000", "0", "0"}, 0, "0"},
    };
    for (const Case& c : cases) {
        std::string named;
        for (const std::string& part : c.request)
            named += "{" + part + "}";
        SCOPED_TRACE(named);
        Reply reply = AnswerWindowRequest(c.request);
        EXPECT_EQ(reply.status, c.status) << reply.body;
        if (c.status == 0)
            EXPECT_EQ(reply.body.substr(0, c.body.size()), c.body);
        else
            EXPECT_EQ(reply.body, c.body);
    }
}

TEST(WindowRequestsThatMayBlock, AllButTheListingAndTheFind) {
    EXPECT_FALSE(RequestMayBlock({"windows"}));
    EXPECT_FALSE(RequestMayBlock({"find", "*", "*"}));
    for (const Request& request : std::vector<Request>{
             {}, {"visible", "0x1"}, {"controls", "0x1"}, {"spy"}, {"held"}, {"frobnicate"}})
        EXPECT_TRUE(RequestMayBlock(request)) << (request.empty() ? "" : request[0]);
}

} // namespace
