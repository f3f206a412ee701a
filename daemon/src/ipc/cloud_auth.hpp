#pragma once
// The cloud account the service works for, as the app last told it; kept in
// memory only.

#include <optional>
#include <string>

namespace vb {

struct CloudAuth {
    std::string api_base_url;
    std::string access_token;
    std::string user_id;
    std::string device_id;
    std::optional<std::string> protection_api_base_url;
};

}  // namespace vb
