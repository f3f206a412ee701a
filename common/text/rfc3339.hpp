#pragma once
// RFC 3339 date-times, as the cloud sends release times and release manifests
// their publication dates. Times are whole Unix seconds.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace text {

// The instant of an RFC 3339 date-time (fraction of a second dropped), or none.
std::optional<std::int64_t> parse_rfc3339(std::string_view text);

// "YYYY-MM-DDTHH:MM:SS+00:00", or none outside years 0 to 9999.
std::optional<std::string> format_rfc3339_utc(std::int64_t t);

}  // namespace text
