#pragma once
// `cloud_accounts.json` in the data folder: the accounts the cloud accepted
// on this computer (AcceptedAccounts), oldest accepted first, so that a
// restart watches them as before. Each token is a secret, sealed at rest as
// the broker sessions' are; the file is the service's alone (0600 on Linux;
// on Windows the data folder hands users' read down to no file). Nothing
// reads it but the service; unknown members are skipped, so a later build may
// add to it.

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "cloud_auth/cloud_auth.hpp"

namespace vb {

std::filesystem::path accepted_accounts_path();

// The stored accounts. None when there is no file; when it cannot be read or
// parsed, none and a log line. An account whose token cannot be opened, or
// whose base URL the service may no longer send tokens to, is left out.
// Blocking.
std::vector<CloudAuth> load_accepted_accounts();

// Replaces the file with `accounts`; the error text when it could not.
// Blocking.
std::expected<void, std::string> store_accepted_accounts(const std::vector<CloudAuth>& accounts);

}  // namespace vb
