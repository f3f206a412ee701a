#pragma once
// The lock test behind `--lock-status` and the guarded removal. It reads
// `state.json` in memory only, so it never races the running service's
// writes, and asks the running service too; it fails closed: a file that is
// there but cannot be read or parsed, or a service that answers but not
// readably, counts as a lock; only a missing file and no service count as
// clear.

#include <filesystem>
#include <optional>
#include <string>

#include "clock/trading_clock.hpp"
#include "state/state_file.hpp"

namespace vb {

struct LockCheck {
    bool locked = false;
    std::optional<UnixSeconds> until;  // the latest end of a local lock in force, when any

    bool operator==(const LockCheck&) const = default;
};

// The test over one reading of the state file and the running cooldowns at
// `now`.
LockCheck lock_check_of(const StateFileRead& read, const CooldownTrackers& cooldowns, UnixSeconds now);

// The folder of the lock records this process goes by: the service's own
// records in `data_dir` where it may read them (an administrator's, the
// guarded removal's), else the copies the service publishes for users.
std::filesystem::path records_folder(const std::filesystem::path& data_dir);

// The test over `state.json` at `clock_now`, in the installed service's data
// folder, or in the data folder of this environment when no service is
// installed (of the records_folder there); a lock also when the running
// service says one is in force.
LockCheck removal_lock_check();

// "Your lock remains active until {}." with the release in US Eastern time,
// or the fixed text naming the trading clock's resets when there is none.
std::string format_lock_until(std::optional<UnixSeconds> until);

// `--lock-status`: "locked" and the release line (exit code 2), or "clear"
// (exit code 0), on standard output.
int print_lock_status();

}  // namespace vb
