#include "bridge/page_bridge.hpp"

#include <gtest/gtest.h>

#include "json/reader.hpp"
#include "test_application.hpp"
#include "test_hosts/recording_hosts.hpp"

namespace {

using shell::testing::TestApplication;

// Calls through the bridge as window `label` showing `url`; waits (bounded)
// for the answer.
shell::Answer call(TestApplication& app, shell::WindowHost& windows, std::string label, std::string url,
                   std::string name, std::string_view args) {
    auto answered = std::make_shared<std::promise<shell::Answer>>();
    auto future = answered->get_future();
    shell::handle_page_call(app, windows,
                            {std::move(label), std::move(url),
                             shell::CommandCall{std::move(name), shell::Arguments{*json::parse(args)},
                                                [answered](shell::Answer a) { answered->set_value(std::move(a)); }}});
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) throw std::runtime_error("no answer");
    return future.get();
}

TEST(PageBridge, OwnPages) {
    const std::pair<const char*, bool> cases[] = {
        {"velbrook://app/index.html?v=0.2.50", true},
        {"velbrook://app/app/rules", true},
        {"velbrook://app", true},
        {"velbrook://app?x", true},
        {"velbrook://application/index.html", false},
        {"velbrook://app.evil.example/index.html", false},
        {"velbrook://app@evil.example/", false},
        {"https://velbrook.com/protection-active", false},
        {"about:blank", false},
        {"", false},
    };
    for (const auto& [url, own] : cases) EXPECT_EQ(shell::is_own_page(url), own) << url;
}

TEST(PageBridge, OnlyMainOnItsOwnPagesIsAnswered) {
    TestApplication app;
    shell::RecordingWindowHost windows([](json::Value) {});
    windows.create(shell::main_window, std::string(shell::app_page));
    const std::string refusal = "the desktop bridge serves only the application's own pages";
    struct Case {
        const char* label;
        const char* url;
        const char* name;
    };
    const Case refused[] = {
        {"protection-active", "https://velbrook.com/protection-active", "focus_main_window"},
        {"protection-active", "https://velbrook.com/protection-active", "plugin:window|show"},
        {"protection-active", "velbrook://app/index.html", "focus_main_window"},
        {"main", "https://evil.example/", "focus_main_window"},
        {"main", "https://evil.example/", "plugin:app|version"},
    };
    for (const auto& c : refused) {
        const auto answer = call(app, windows, c.label, c.url, c.name, "{}");
        ASSERT_FALSE(answer) << c.label << " " << c.url;
        EXPECT_EQ(answer.error(), refusal);
    }
    EXPECT_EQ(app.main_window_shown(), 0);

    EXPECT_TRUE(call(app, windows, "main", "velbrook://app/app/rules", "focus_main_window", "{}"));
    EXPECT_EQ(app.main_window_shown(), 1);
    EXPECT_EQ(*call(app, windows, "main", "velbrook://app/", "plugin:app|version", "{}"), json::Value("0.2.50"));
    EXPECT_EQ(call(app, windows, "main", "velbrook://app/", "prompt_protection", R"({"layer":"x"})").error(),
              "Command prompt_protection not found");
}

}  // namespace
