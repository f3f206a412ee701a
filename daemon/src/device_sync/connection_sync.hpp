#pragma once
// This device's broker sessions in step with the user's shared record of
// broker connections in the cloud: removals owed to the record, and the
// record's connections adopted, refreshed, marked with their health or
// dropped here. Neither operation fails its caller; outcomes are logged or
// recorded in `sync_state.json`.

#include <string>

#include <asio/awaitable.hpp>

#include "context/daemon_context.hpp"

namespace vb {

// Removes one login from the record. True when the cloud confirmed it, or
// answered 404 (it does not know the login, so nothing is left to remove);
// the login then leaves the user's pending deletes. False while signed out
// or when the request failed or was refused: the removal stays owed.
asio::awaitable<bool> remove_cloud_connection(DaemonContext context, std::string login);

// Fetches the record and brings the local sessions in line with it.
asio::awaitable<void> hydrate_connections(DaemonContext context);

}  // namespace vb
