#include <gtest/gtest.h>

#include "main/lock_check.hpp"
#include "test_time.hpp"

namespace vb {
namespace {

const UnixSeconds now = test::utc(2026, 12, 16, 15);

StateFileRead loaded(const EnforcementState& state) { return StateFileRead{StateFileStatus::loaded, state, ""}; }

TEST(LockCheck, FromTheStateFile) {
    EnforcementState two_breaches;
    two_breaches.groups["a"].breach_release_at = now + 3600;
    two_breaches.groups["b"].breach_release_at = now + 3 * 3600;
    two_breaches.groups["c"].breach_release_at = now - 1;

    EnforcementState cloud_only;
    cloud_only.cloud_locked = true;

    EnforcementState passed_breach_and_schedule;
    passed_breach_and_schedule.groups["a"].breach_release_at = now;
    passed_breach_and_schedule.groups["a"].schedule_locked = true;
    passed_breach_and_schedule.groups["a"].schedule_release_at = now;

    EnforcementState pending_and_schedule;
    pending_and_schedule.groups["a"].pending_breach_release_at = now + 600;
    pending_and_schedule.groups["b"].schedule_locked = true;
    pending_and_schedule.groups["b"].schedule_release_at = now + 1200;

    CooldownTrackers cooldown;
    cooldown["a"].cooldown_until = now + 300;

    struct Case {
        const char* name;
        StateFileRead read;
        LockCheck check;
        CooldownTrackers cooldowns = {};
    };
    const Case cases[] = {
        {"missing file", StateFileRead{StateFileStatus::missing, {}, ""}, {false, std::nullopt}},
        {"unreadable file fails closed", StateFileRead{StateFileStatus::unreadable, {}, ""}, {true, std::nullopt}},
        {"corrupt file fails closed", StateFileRead{StateFileStatus::corrupt, {}, "bad"}, {true, std::nullopt}},
        {"the later breach release", loaded(two_breaches), {true, now + 3 * 3600}},
        {"cloud lock only", loaded(cloud_only), {true, std::nullopt}},
        {"passed breach and schedule lock", loaded(passed_breach_and_schedule), {false, std::nullopt}},
        {"pending breach and schedule lock", loaded(pending_and_schedule), {true, now + 1200}},
        {"running cooldown", StateFileRead{StateFileStatus::missing, {}, ""}, {true, now + 300}, cooldown},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lock_check_of(c.read, c.cooldowns, now), c.check) << c.name;
    }
}

TEST(LockCheck, UntilText) {
    EXPECT_EQ(format_lock_until(test::utc(2026, 12, 18, 22)), "Your lock remains active until Fri Dec 18 2026 5:00 PM ET.");
    EXPECT_EQ(format_lock_until(std::nullopt),
              "Your lock remains active until it clears on the trading clock (5 PM ET daily / Friday 5 PM ET weekly) or "
              "an admin override.");
}

}  // namespace
}  // namespace vb
