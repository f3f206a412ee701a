#include "cloud/cloud_context.hpp"

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include "cloud_lock/cloud_intervals.hpp"
#include "env_var.hpp"
#include "runtime/runtime.hpp"

namespace vb {
namespace {

struct BaseCase {
    std::string api;
    std::optional<std::string> protection;
    std::string protection_base;
    std::string account_base;
};

TEST(CloudContext, BaseUrlRules) {
    const std::vector<BaseCase> cases{
        {"https://api.x/v1", std::nullopt, "https://api.x/v1", "https://api.x/v1"},
        {"https://api.x/v1/", "", "https://api.x/v1", "https://api.x/v1"},
        {"https://api.x/v1", "https://guard.x/p//", "https://guard.x/p", "https://api.x/v1"},
        {"https://api.x/v1///", "https://guard.x/p", "https://guard.x/p", "https://api.x/v1"},
        {"///", std::nullopt, "", ""},
        {" https://api.x/ ", std::nullopt, " https://api.x/ ", " https://api.x/ "},  // blanks are not trimmed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.api);
        const CloudAuth auth{c.api, "jwt", "u1", c.protection, ""};
        EXPECT_EQ(protection_base(auth), c.protection_base);
        EXPECT_EQ(trim_base_url(auth.api_base_url), c.account_base);
    }
}

class CloudReaders : public ::testing::Test {
protected:
    template <class T>
    T run(asio::awaitable<T> work) {
        return asio::co_spawn(runtime.executor(), std::move(work), asio::use_future).get();
    }

    asio::awaitable<void> sign_in(CloudAuth auth) { *co_await context.cloud_auth->edit() = std::move(auth); }

    CloudReaders() {
        context.cloud_auth = std::make_shared<Published<std::optional<CloudAuth>>>(runtime.executor(), std::nullopt);
        context.device = std::make_shared<InstallationDevice>(InstallationDeviceId{"service-device", false});
    }

    Runtime runtime;
    DaemonContext context;
};

TEST_F(CloudReaders, SignedOutGivesNothing) {
    EXPECT_FALSE(protection_cloud_context(context));
    EXPECT_FALSE(cloud_context(context));
    EXPECT_FALSE(cloud_sign_in(context));
}

TEST_F(CloudReaders, CopiesTheSignedInAccount) {
    run(sign_in(CloudAuth{"https://api.x/v1/", "JWT", "u1", "https://guard.x/", ""}));
    const auto protection = protection_cloud_context(context);
    ASSERT_TRUE(protection);
    EXPECT_EQ(protection->base, "https://guard.x");
    EXPECT_EQ(protection->jwt, "JWT");
    EXPECT_EQ(protection->user_id, "u1");
    EXPECT_EQ(cloud_context(context)->base, "https://api.x/v1");

    const auto sign_in = cloud_sign_in(context);
    ASSERT_TRUE(sign_in);
    EXPECT_EQ(sign_in->base, "https://guard.x");
    EXPECT_EQ(sign_in->device_id, "service-device");
    EXPECT_EQ(sign_in->user_id, "u1");
}

TEST(CloudIntervals, TestSettingScalesEveryInterval) {
    using std::chrono::milliseconds;
    struct Case {
        const char* setting;
        milliseconds cycle;
        milliseconds journal;
    };
    const std::vector<Case> cases{
        {nullptr, milliseconds{30000}, milliseconds{300000}},
        {"1", milliseconds{1000}, milliseconds{10000}},
        {"3", milliseconds{3000}, milliseconds{30000}},
        {"30", milliseconds{30000}, milliseconds{300000}},
        {"0", milliseconds{30000}, milliseconds{300000}},
        {"31", milliseconds{30000}, milliseconds{300000}},
        {"2s", milliseconds{30000}, milliseconds{300000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting ? c.setting : "unset");
        if (c.setting) {
            test::set_env("VELBROOK_TEST_CLOUD_SECONDS", c.setting);
        } else {
            test::unset_env("VELBROOK_TEST_CLOUD_SECONDS");
        }
        EXPECT_EQ(cloud_cycle_interval(), c.cycle);
        EXPECT_EQ(journal_interval(), c.journal);
    }
    test::unset_env("VELBROOK_TEST_CLOUD_SECONDS");
}

}  // namespace
}  // namespace vb
