#include "main/lock_check.hpp"

#include <algorithm>
#include <cstdio>

#include <fmt/core.h>

#include "pal/data_dir.hpp"
#include "service/install.hpp"

namespace vb {

LockCheck lock_check_of(const StateFileRead& read, UnixSeconds now) {
    if (read.status == StateFileStatus::unreadable || read.status == StateFileStatus::corrupt) {
        return LockCheck{true, std::nullopt};
    }
    LockCheck check{any_lock_active(read.state, now), std::nullopt};
    for (const auto& [name, group] : read.state.groups) {
        if (group.breach_release_at && *group.breach_release_at > now) {
            check.until = std::max(check.until.value_or(*group.breach_release_at), *group.breach_release_at);
        }
    }
    return check;
}

LockCheck removal_lock_check() {
    const UnixSeconds now = clock_now();
    const auto file = state_file_path(installed_data_dir().value_or(pal::data_dir()));
    return lock_check_of(read_state_file(file, now), now);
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
