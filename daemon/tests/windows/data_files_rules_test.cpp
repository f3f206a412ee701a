#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "data_dir_env.hpp"
#include "eventlog/event_log.hpp"
#include "rules_store/rules_db.hpp"
#include "service/data_dir_claim.hpp"
#include "state/clock_file.hpp"
#include "state/cooldowns.hpp"
#include "state/readers_copy.hpp"
#include "state/state_file.hpp"
#include "windows/file_rules.hpp"

namespace vb {
namespace {

namespace fs = std::filesystem;

constexpr const wchar_t* folder_rules = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;FRFX;;;BU)";
constexpr const wchar_t* for_users = L"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FRFX;;;BU)";
constexpr const wchar_t* service_alone = L"D:P(A;;FA;;;SY)(A;;FA;;;BA)";
// What SQLite makes beside a database takes the folder's rules.
constexpr const wchar_t* inherited = L"D:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)";

// In the data folder a run makes, the lock records are the service's alone
// and their copies, which `--lock-status` reads, are written for users to
// read: a user's program holding a file open with reading shared alone
// keeps it from being replaced, which only a copy can bear. No user may
// open the databases, whose locks (mandatory on Windows) would make the
// service's writes fail.
TEST(DataFilesRules, TheLockRecordsCopiesAreForUsersAndTheRestForTheServiceAlone) {
    const test::ScratchDataDir scratch("vb-data-files-rules");
    const fs::path dir = scratch.data_dir();
    ASSERT_TRUE(claim_data_dir(dir));

    ASSERT_TRUE(save_state(dir / "state.json", EnforcementState{}));
    ASSERT_TRUE(write_clock_file(clock_file_path(dir), ClockRecord{1, 1, std::nullopt}));
    CooldownTrackers trackers;
    RuleConfig rules;
    rules.cooldown_minutes = 10;
    ASSERT_TRUE(start_cooldown(trackers, "tradovate", rules));
    // What the service's slot holders leave to be written once they let go.
    publish_owed_readers_copies();
    auto events = open_event_log();
    ASSERT_TRUE(events) << events.error();
    auto rules_db = open_rules_db();
    ASSERT_TRUE(rules_db) << rules_db.error();
    if (test::rules_of(dir) != test::as_read_back(folder_rules)) GTEST_SKIP() << "this system keeps no access rules";

    const struct {
        const char* name;
        const wchar_t* rules;
    } cases[] = {
        {"state.json", service_alone},        {"clock.json", service_alone},
        {"cooldowns.json", service_alone},    {"public", folder_rules},
        {"public/state.json", for_users},     {"public/clock.json", for_users},
        {"public/cooldowns.json", for_users}, {"events.db", service_alone},
        {"events.db-wal", inherited},         {"events.db-shm", inherited},
        {"rules.db", service_alone},          {"rules.db-wal", inherited},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(test::rules_of(dir / c.name), test::as_read_back(c.rules));
    }
}

}  // namespace
}  // namespace vb
