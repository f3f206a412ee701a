#include "main/lock_check.hpp"

#include <algorithm>
#include <cstdio>

#include <fmt/core.h>

#include "main/service_lock_query.hpp"
#include "pal/data_dir.hpp"
#include "pal/pipe_client.hpp"
#include "schedule/clock_keeping.hpp"
#include "service/install.hpp"

namespace vb {

LockCheck lock_check_of(const StateFileRead& read, const CooldownTrackers& cooldowns, UnixSeconds now) {
    if (read.status == StateFileStatus::unreadable || read.status == StateFileStatus::corrupt) {
        return LockCheck{true, std::nullopt};
    }
    return LockCheck{lock_in_force(read.state, cooldowns, now), latest_local_release(read.state, cooldowns, now)};
}

LockCheck removal_lock_check() {
    const auto data_dir = installed_data_dir().value_or(pal::data_dir());
    // The service's time, not the wall clock alone: a clock moved forward
    // does not end a lock here either.
    resume_clock_from(data_dir);
    const UnixSeconds now = clock_now();
    LockCheck check = lock_check_of(read_state_file(state_file_path(data_dir), now), load_cooldowns(data_dir), now);
    // The running service may hold a lock it could not save yet; an answer
    // from another server cannot say that it holds none.
    if (check.locked) return check;
    switch (ask_service_lock()) {
    case ServiceLockAnswer::not_running:
    case ServiceLockAnswer::clear:
        break;
    case ServiceLockAnswer::not_the_service:
        fmt::print(stderr, "[daemon] {}\n", pal::not_the_service);
        check.locked = true;
        break;
    case ServiceLockAnswer::locked:
        check.locked = true;
        break;
    }
    return check;
}

std::string format_lock_until(std::optional<UnixSeconds> until) {
    if (until) return fmt::format("Your lock remains active until {}.", format_et(*until));
    return "Your lock remains active until it clears on the trading clock (5 PM ET daily / Friday 5 PM ET weekly) or "
           "an admin override.";
}

int print_lock_status() {
    const LockCheck check = removal_lock_check();
    if (!check.locked) {
        fmt::print("clear\n");
        return 0;
    }
    fmt::print("locked\n{}\n", format_lock_until(check.until));
    return 2;
}

}  // namespace vb
