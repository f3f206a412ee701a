#pragma once
// The broker sign-in through the cloud: start it (and open the broker's page
// in the browser), then poll the cloud for its outcome with the state value.

#include <expected>
#include <string>
#include <string_view>

#include "http/form.hpp"
#include "json/value.hpp"

namespace shell {

// Asks `backend` to start a sign-in, opens its `authorize_url` in the browser
// and answers with the cloud's `state`.
std::expected<std::string, std::string> oauth_begin(std::string_view backend);

// Null while the cloud answers 202 (pending), else the cloud's JSON answer.
std::expected<json::Value, std::string> oauth_poll(std::string_view backend, std::string_view state);

using http::form_urlencode;

}  // namespace shell
