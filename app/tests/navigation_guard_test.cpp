#include "pages/navigation_guard.hpp"

#include <gtest/gtest.h>

namespace {

using shell::NavigationDecision;

TEST(NavigationGuard, MainStaysOnItsOwnPagesAndSendsFollowedLinksToTheBrowser) {
    struct Case {
        const char* url;
        bool user_initiated;
        NavigationDecision expected;
    };
    const Case cases[] = {
        {"velbrook://app/index.html?v=0.2.50", false, NavigationDecision::allow},
        {"velbrook://app/app/rules", true, NavigationDecision::allow},
        {"about:blank", false, NavigationDecision::allow},
        {"https://velbrook.com/help", true, NavigationDecision::open_in_browser},
        {"https://velbrook.com/help", false, NavigationDecision::refuse},
        // Look-alikes of the own origin are somewhere else.
        {"velbrook://app.evil.example/index.html", true, NavigationDecision::open_in_browser},
        {"velbrook://app@evil.example/", false, NavigationDecision::refuse},
        {"http://velbrook.localhost/index.html", false, NavigationDecision::refuse},
        {"file:///C:/Windows/win.ini", false, NavigationDecision::refuse},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shell::decide_main_navigation(c.url, c.user_initiated), c.expected) << c.url << " " << c.user_initiated;
    }
}

}  // namespace
