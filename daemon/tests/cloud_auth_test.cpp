#include <gtest/gtest.h>

#include "cloud_auth/cloud_auth.hpp"

namespace vb {
namespace {

TEST(CloudAuth, OnlyTheProductsHttpsOriginsAndTestLoopbacks) {
    const std::pair<std::string_view, bool> cases[] = {
        {"https://api.velbrook.com/api/v1", true},
        {"https://API.Velbrook.com:443/api/v1/", true},
        {"http://api.velbrook.com/api/v1", false},
        {"https://api.velbrook.com:8443/api/v1", false},
        {"https://api.velbrook.com.evil.example/api/v1", false},
        {"https://user:pw@api.velbrook.com/api/v1", false},
        {"https://evil.example/api.velbrook.com", false},
        {"https://api.velbrook.com\\@evil.example/api/v1", false},
        {"https://api.velbrook.com%2F@evil.example/api/v1", false},
        {"https://api.velbrook.com:99999/api/v1", false},
        {"ftp://api.velbrook.com/api/v1", false},
        {"", false},
        {"not a url", false},
        {"http://127.0.0.1:4310/api/v1", true},  // test builds only
        {"http://localhost:4310/api/v1", false},
    };
    for (const auto& [url, allowed] : cases) EXPECT_EQ(cloud_base_allowed(url), allowed) << url;
}

}  // namespace
}  // namespace vb
