#pragma once
// An HTTP answer's body as UTF-8 text, for messages.

#include <string>

#include "http/client.hpp"

namespace vb {

// Decodes the body by the charset of its Content-Type (UTF-8 when none is
// named, or when the name is unknown); a byte-order mark (UTF-8, UTF-16 LE or
// BE) overrides the charset and is dropped. Undecodable bytes become U+FFFD.
std::string body_text(const http::Response& response);

}  // namespace vb
