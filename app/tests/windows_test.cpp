#include "window/windows.hpp"

#include <gtest/gtest.h>

#include "json/writer.hpp"
#include "test_hosts/recording_hosts.hpp"

namespace {

class Windows : public ::testing::Test {
protected:
    Windows()
        : windows([this](json::Value e) {
              const json::Value* url = e.find("url");
              events.push_back(e.find("event")->as_string() + " " + e.find("label")->as_string() +
                               (url != nullptr ? " " + url->as_string() : ""));
          }) {}
    std::vector<std::string> events;
    shell::RecordingWindowHost windows;
};

TEST_F(Windows, MainIsShownRestoredAndFocusedWhenItExists) {
    shell::bring_main_window_to_front(windows);
    EXPECT_TRUE(events.empty());
    windows.create(shell::main_window, "velbrook://app/index.html?v=0.2.50");
    shell::bring_main_window_to_front(windows);
    EXPECT_EQ(events, (std::vector<std::string>{"window_created main velbrook://app/index.html?v=0.2.50",
                                                "window_show main", "window_unminimize main", "window_focus main"}));
}

TEST_F(Windows, TheProtectionWindowIsCreatedOnceThenRetargeted) {
    const std::string first = "https://velbrook.com/protection-active";
    const std::string second = "https://velbrook.com/protection-active#release_at=1767225600";
    ASSERT_TRUE(shell::open_protection_window(windows, first));
    ASSERT_TRUE(shell::open_protection_window(windows, second));
    EXPECT_EQ(events, (std::vector<std::string>{
                          "window_created protection-active " + first,
                          "window_show protection-active",
                          "window_focus protection-active",
                          "window_navigate protection-active " + second,
                          "window_unminimize protection-active",
                          "window_show protection-active",
                          "window_focus protection-active",
                      }));
    const auto state = windows.state("protection-active");
    EXPECT_EQ(state->title, "Protection active \u2014 Velbrook");
    EXPECT_EQ(state->inner_width, 620);
    EXPECT_EQ(state->inner_height, 520);
    EXPECT_TRUE(state->always_on_top);
    EXPECT_EQ(windows.url("protection-active"), second);

    ASSERT_TRUE(windows.user_action("protection-active", "close"));
    events.clear();
    ASSERT_TRUE(shell::open_protection_window(windows, first));
    EXPECT_EQ(events.front(), "window_created protection-active " + first);
}

}  // namespace
