#include "http/curl/library.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CurlLibrary, TellsWhyALibraryCannotServeAsLibcurl) {
    const struct {
        const char* file;
        std::string error_start;
    } cases[] = {
        {"libvelbrook-no-such-library.so.4", "libcurl could not be loaded: libvelbrook-no-such-library.so.4"},
        {"libc.so.6", "libc.so.6 is no libcurl: it lacks curl_global_init"},
    };
    for (const auto& c : cases) {
        const auto bound = http::detail::bind_curl_library(c.file);
        ASSERT_FALSE(bound.has_value()) << c.file;
        EXPECT_TRUE(bound.error().starts_with(c.error_start)) << bound.error();
    }
}

}  // namespace
