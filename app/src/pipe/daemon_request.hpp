#pragma once
// The shell's only channel to the service: one request frame out, one reply
// frame back, on a connection of its own.

#include <chrono>
#include <expected>
#include <string>

#include "json/value.hpp"

namespace shell {

// How long the exchange may take once connected. A service that accepted the
// connection and never answers would otherwise hold the caller for good.
inline constexpr std::chrono::milliseconds default_reply_limit{10'000};

// Adds the capability token (when the service's token file holds one) to an
// object request, sends it and returns the service's reply unchanged, or one
// error text. Blocking; safe from any thread.
std::expected<json::Value, std::string> send_daemon_request(json::Value request,
                                                            std::chrono::milliseconds reply_limit = default_reply_limit);

}  // namespace shell
