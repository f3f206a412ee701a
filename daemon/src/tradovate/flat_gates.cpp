#include "tradovate/flat_gates.hpp"

#include <fmt/core.h>

#include "eventlog/event_log.hpp"
#include "flatten/pre_block_flatten.hpp"
#include "state/session_store.hpp"
#include "tradovate/broker_group.hpp"

namespace vb {

bool confirm_siblings_flat(const std::string& group, const std::string& session_key, bool close_consent) {
    bool all_flat = true;
    for (const auto& [key, stored] : list_sessions()) {
        if (key == session_key || auth_group(stored.auth) != group) continue;
        if (!pre_block_flatten(key, stored.auth, close_consent)) {
            all_flat = false;
            log_event("flatten", fmt::format("{}: sibling {} not confirmed flat; breach remains pending", group, key));
        }
    }
    return all_flat;
}

bool confirm_flat_for_cloud_lock(bool close_consent) {
    bool all_flat = true;
    for (const auto& [key, stored] : list_sessions()) {
        const std::string group = auth_group(stored.auth);
        if (!is_tradovate_group(group)) continue;
        if (!pre_block_flatten(key, stored.auth, close_consent)) {
            all_flat = false;
            log_event("flatten", fmt::format("{}: cloud lock pending because exposure is not confirmed flat", group));
        }
    }
    return all_flat;
}

}  // namespace vb
