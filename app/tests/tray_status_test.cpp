#include "tray/tray.hpp"

#include <gtest/gtest.h>

#include "json/reader.hpp"

namespace {

using shell::TrayStatus;

TEST(TrayStatus, FromTheServiceReply) {
    struct Case {
        const char* reply;  // null: the request failed
        TrayStatus status;
    };
    const Case cases[] = {
        {nullptr, TrayStatus::service_unreachable},
        {R"({"type":"status","enforcing":false,"lock_active":false})", TrayStatus::trading_allowed},
        {R"({"type":"status","enforcing":true,"lock_active":true})", TrayStatus::accounts_locked},
        {R"({"type":"status","enforcing":true})", TrayStatus::accounts_locked},
        // A cloud lock of one broker group: in force, though nothing enforces locally.
        {R"({"type":"status","enforcing":false,"lock_active":true})", TrayStatus::accounts_locked},
        {R"({"type":"status","enforcing":"true","lock_active":1})", TrayStatus::trading_allowed},
        {R"({"type":"status","status":{"enforcing":true}})", TrayStatus::trading_allowed},
        {R"({"type":"error","message":"bad request: x"})", TrayStatus::trading_allowed},
        {R"([{"enforcing":true}])", TrayStatus::trading_allowed},
        {R"(true)", TrayStatus::trading_allowed},
    };
    for (const auto& c : cases) {
        const std::expected<json::Value, std::string> reply =
            c.reply == nullptr ? std::expected<json::Value, std::string>(std::unexpected("cannot reach daemon"))
                               : std::expected<json::Value, std::string>(*json::parse(c.reply));
        EXPECT_EQ(shell::tray_status_from_reply(reply), c.status) << (c.reply ? c.reply : "failure");
    }
}

TEST(TrayStatus, MenuAndTexts) {
    const shell::TraySpec spec = shell::tray_spec(TrayStatus::service_unreachable);
    EXPECT_EQ(spec.id, "main");
    EXPECT_EQ(spec.tooltip, "Velbrook \u2014 enforcement service unreachable");
    EXPECT_FALSE(spec.menu_on_left_click);
    ASSERT_EQ(spec.menu.size(), 3u);
    EXPECT_EQ(spec.menu[0].id, "status");
    EXPECT_EQ(spec.menu[0].text, "\u25CF Service unreachable");
    EXPECT_FALSE(spec.menu[0].enabled);
    EXPECT_EQ(spec.menu[1].text, "Open Velbrook");
    EXPECT_EQ(spec.menu[2].text, "Quit");
    EXPECT_EQ(shell::tray_status_text(TrayStatus::trading_allowed), "\u25CF Trading Allowed");
    EXPECT_EQ(shell::tray_status_text(TrayStatus::accounts_locked), "\u25CF Accounts Locked");
    EXPECT_EQ(shell::tray_tooltip(TrayStatus::trading_allowed), "Velbrook \u2014 trading allowed, all rules passing");
    EXPECT_EQ(shell::tray_tooltip(TrayStatus::accounts_locked), "Velbrook \u2014 accounts locked, a rule was breached");
}

}  // namespace
