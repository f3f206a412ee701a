#pragma once
// How the cloud lock log lines and events show an optional text: None, or
// Some("text") with quotes, backslashes and control characters escaped.

#include <optional>
#include <string>

namespace vb {

std::string debug_optional(const std::optional<std::string>& text);

}  // namespace vb
