#include "bridge/framework_commands.hpp"

#include <gtest/gtest.h>

#include <set>

#include "framework_grant.hpp"
#include "json/writer.hpp"
#include "test_hosts/recording_hosts.hpp"

namespace {

class FrameworkCommands : public ::testing::Test {
protected:
    FrameworkCommands() : windows([this](json::Value e) { events.push_back(json::write(e, json::Layout::compact, json::KeyOrder::as_held)); }) {
        windows.create(shell::main_window, std::string(shell::app_page));
        events.clear();
    }
    shell::Answer run(std::string_view key, const json::Value& args = json::Object{}) {
        return shell::run_framework_command(windows, key, args);
    }
    std::vector<std::string> events;
    shell::RecordingWindowHost windows;
};

TEST_F(FrameworkCommands, TheGrantHoldsNinetyNineDistinctCommands) {
    std::set<std::string_view> keys(shell::granted_framework_commands.begin(), shell::granted_framework_commands.end());
    EXPECT_EQ(keys.size(), 99u);
    for (const char* key : {"plugin:window|show", "plugin:window|set_focus", "plugin:window|unminimize",
                            "plugin:updater|check", "plugin:app|version"}) {
        EXPECT_TRUE(shell::is_framework_command_granted(key)) << key;
    }
}

TEST_F(FrameworkCommands, RaisingTheWindowRunsEachGrantedAction) {
    json::Value args = json::Object{};
    args.set("label", "main");
    for (const char* key : {"plugin:window|unminimize", "plugin:window|show", "plugin:window|set_focus"}) {
        const auto answer = run(key, args);
        ASSERT_TRUE(answer) << key << ": " << answer.error();
        EXPECT_TRUE(answer->is_null());
    }
    EXPECT_EQ(events, (std::vector<std::string>{R"({"event":"window_unminimize","label":"main"})",
                                                R"({"event":"window_show","label":"main"})",
                                                R"({"event":"window_focus","label":"main"})"}));
    EXPECT_EQ(*run("plugin:window|is_visible"), json::Value(true));
}

TEST_F(FrameworkCommands, RefusedUnavailableAndUnknownCommands) {
    struct Case {
        const char* key;
        const char* error;
    };
    const Case cases[] = {
        {"plugin:window|hide", "plugin:window|hide not allowed"},
        {"plugin:window|close", "plugin:window|close not allowed"},
        {"plugin:window|set_size", "plugin:window|set_size not allowed"},
        {"plugin:webview|create_webview_window", "plugin:webview|create_webview_window not allowed"},
        {"plugin:Window|show", "plugin:Window|show not allowed"},
        {"plugin:window|show ", "plugin:window|show  not allowed"},
        {"plugin:menu|new", "plugin:menu|new is not available on this host"},
        {"plugin:updater|check", "plugin:updater|check is not available on this host"},
        {"plugin:event|listen", "plugin:event|listen is not available on this host"},
        {"plugin:window|current_monitor", "plugin:window|current_monitor is not available on this host"},
    };
    for (const auto& c : cases) {
        const auto answer = run(c.key);
        ASSERT_FALSE(answer) << c.key;
        EXPECT_EQ(answer.error(), c.error);
    }
    EXPECT_TRUE(events.empty());
}

TEST_F(FrameworkCommands, QueriesReportTheAppAndTheWindow) {
    EXPECT_EQ(*run("plugin:app|name"), json::Value("Velbrook"));
    EXPECT_EQ(*run("plugin:app|version"), json::Value("0.2.50"));
    EXPECT_EQ(*run("plugin:app|identifier"), json::Value("com.velbrook.app"));
    EXPECT_EQ(*run("plugin:window|title"), json::Value("Velbrook"));
    EXPECT_EQ(json::write(*run("plugin:window|inner_size"), json::Layout::compact, json::KeyOrder::as_held),
              R"({"width":1100,"height":760})");
    EXPECT_EQ(*run("plugin:window|is_visible"), json::Value(false));
    EXPECT_EQ(json::write(*run("plugin:window|get_all_windows"), json::Layout::compact, json::KeyOrder::as_held),
              R"(["main"])");
}

TEST_F(FrameworkCommands, TheLabelChoosesTheWindow) {
    json::Value other = json::Object{};
    other.set("label", "protection-active");
    EXPECT_EQ(run("plugin:window|show", other).error(), "window not found: protection-active");
    windows.create(shell::protection_window, "https://velbrook.com/protection-active");
    EXPECT_EQ(*run("plugin:window|is_always_on_top", other), json::Value(true));
    json::Value wrong = json::Object{};
    wrong.set("label", 5);
    EXPECT_EQ(run("plugin:window|show", wrong).error(), "window label must be a string");
}

}  // namespace
