#pragma once
// The capability token: a new random secret at every start, written to
// `ipc_token` in the data directory for local clients that may change
// connections, rules or the cloud account, and held in memory to check the
// `token` member of their requests.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vb {

std::filesystem::path ipc_token_path();

// 64 lowercase hexadecimal characters from the OS random source.
std::string generate_ipc_token();

// Makes the process's token and writes its file; only the first call in a
// process does anything. File failures are logged; the token is kept anyway.
void init_ipc_token();

// Exact, constant-time comparison with the process's token; false before
// init_ipc_token and for no candidate.
bool ipc_token_matches(std::optional<std::string_view> candidate);

}  // namespace vb
