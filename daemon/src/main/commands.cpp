#include "main/commands.hpp"

#include <fmt/core.h>

#include "main/lock_check.hpp"
#include "service/install.hpp"

namespace vb {

int install_command() {
    if (auto installed = install_service(); !installed) {
        fmt::print(stderr, "[daemon] install failed: {}\n", installed.error().text());
        return 1;
    }
    return 0;
}

int guarded_removal() {
    const LockCheck check = removal_lock_check();
    if (check.locked) {
        fmt::print(stderr, "[daemon] enforcement removal refused: a lock is active.\n{}\n"
                           "Enforcement stays running until then; remove it once the lock lifts, or use an admin override.\n",
                   format_lock_until(check.until));
        return 2;
    }
    if (auto removed = uninstall_service(); !removed) {
        fmt::print(stderr, "[daemon] uninstall failed: {}\n", removed.error().text());
        return 1;
    }
    return 0;
}

}  // namespace vb
