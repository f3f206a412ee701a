#pragma once
// What the lock poll tells the cloud about this device's enforcement (the
// heartbeat), and the administrator's unlock a fetched document carries.
// Log lines carry "[cloud_lock]".

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "cloud/cloud_client.hpp"
#include "cloud/cloud_context.hpp"
#include "context/daemon_context.hpp"
#include "layers/cloud_locks.hpp"
#include "state/cloud_lock.hpp"

namespace vb {

// The heartbeat body as a value tree (keys written ascending): the applied
// version (never below 0), the device id, every group's status, the device's
// own current lock when there is one, and the platform.
json::Value heartbeat_body(std::string_view device_id, std::int64_t applied_version,
                           const std::vector<GroupEnforcementStatus>& groups, const std::optional<LocalLock>& local_lock);

// POST <base>/lock/heartbeat; a 2xx answer sets the trading clock from its
// Date header. True when the cloud took it; a failure is logged.
asio::awaitable<bool> send_heartbeat(const DaemonContext& context, CloudClient& client, const CloudSignIn& sign_in);

// Applies the document's administrator unlock once per version, with one log
// line and one "admin_unlock" event when it is applied.
asio::awaitable<void> handle_admin_unlock(const DaemonContext& context, const AdminUnlock& admin_unlock,
                                          const std::map<std::string, std::vector<std::string>>& override_keys,
                                          const Owner& user_id, const std::optional<std::string>& reason);

}  // namespace vb
