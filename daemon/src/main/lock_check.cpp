#include "main/lock_check.hpp"

#include <algorithm>
#include <cstdio>

#include <fmt/core.h>

#include "main/service_lock_query.hpp"
#include "pal/data_dir.hpp"
#include "pal/pipe_client.hpp"
#include "pal/read_file.hpp"
#include "schedule/clock_keeping.hpp"
#include "service/install.hpp"
#include "state/readers_copy.hpp"

namespace vb {

LockCheck lock_check_of(const StateFileRead& read, const CooldownTrackers& cooldowns, UnixSeconds now) {
    if (read.status == StateFileStatus::unreadable || read.status == StateFileStatus::corrupt) {
        return LockCheck{true, std::nullopt};
    }
    return LockCheck{lock_in_force(read.state, cooldowns, now), latest_local_release(read.state, cooldowns, now)};
}

std::filesystem::path records_folder(const std::filesystem::path& data_dir) {
    for (const auto& record : published_records(data_dir)) {
        const auto read = pal::read_whole_file(record);
        if (!read && read.error() == std::errc::permission_denied) return readers_folder(data_dir);
    }
    return data_dir;
}

LockCheck removal_lock_check() {
    const auto data_dir = installed_data_dir().value_or(pal::data_dir());
    const auto folder = records_folder(data_dir);
    // The service's time, not the wall clock alone: a clock moved forward
    // does not end a lock here either.
    resume_clock_from(folder);
    const UnixSeconds now = clock_now();
    StateFileRead read = read_state_file(state_file_path(folder), now);
    // A record this process may not read, with no copy beside it, holds
    // what cannot be known here.
    std::error_code unknown;
    if (folder != data_dir && read.status == StateFileStatus::missing &&
        std::filesystem::exists(state_file_path(data_dir), unknown)) {
        read.status = StateFileStatus::unreadable;
    }
    LockCheck check = lock_check_of(read, load_cooldowns(folder), now);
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
