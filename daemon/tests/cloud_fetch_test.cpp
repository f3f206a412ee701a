#include "cloud_lock/lock_fetch.hpp"

#include <memory>

#include <gtest/gtest.h>

#include "anchored_clock.hpp"
#include "cloud/cloud_client.hpp"
#include "pal/clock.hpp"
#include "scripted_http.hpp"
#include "test_time.hpp"

namespace vb {
namespace {

// The cloud's Date counts only near the system clock.
const UnixSeconds before_fetch = pal::system_now_seconds() - 3600;
const UnixSeconds cloud_date = pal::system_now_seconds() + 60;
const http::Headers date_header{{"Date", test::http_date(cloud_date)}};

struct FetchCase {
    const char* name;
    int status;
    std::string body;
    http::Headers headers;
    std::optional<std::string> error;  // none: the document decodes
    bool anchored;                     // the clock follows the Date header
};

// Only a 2xx answer sets the trading clock, and it does so before its body
// is decoded.
TEST(CloudLockFetch, AnswersAndTheDateAnchor) {
    const std::vector<FetchCase> cases{
        {"document with further members", 200, R"({"data":{"locked":true,"version":3},"meta":1})", date_header,
         std::nullopt, true},
        {"no Date header", 200, R"({"data":{"version":3}})", {}, std::nullopt, false},
        {"object without data", 200, R"({"meta":1})", date_header, "error decoding response body: ", true},
        {"member given twice", 200, R"({"data":{"version":1,"version":2}})", date_header,
         "error decoding response body: ", true},
        {"not found", 404, "ignored", date_header, "status 404 Not Found", false},
        {"code without a phrase", 599, "", date_header, "status 599 <unknown status code>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::AnchoredClock clock(before_fetch);
        auto scripted = std::make_shared<test::ScriptedClient>();
        scripted->answer(c.status, c.body, c.headers);
        CloudClient client(scripted);

        const auto document = fetch_cloud_lock(client, "http://127.0.0.1:9/api", "JWT");

        ASSERT_EQ(scripted->requests.size(), 1u);
        const http::Request& sent = scripted->requests[0];
        EXPECT_EQ(sent.method, "GET");
        EXPECT_EQ(sent.url, "http://127.0.0.1:9/api/lock");
        EXPECT_EQ(sent.headers, (http::Headers{{"Authorization", "Bearer JWT"}}));
        EXPECT_EQ(sent.body, "");
        EXPECT_EQ(sent.body_limit, lock_document_limit);
        if (c.error) {
            ASSERT_FALSE(document);
            EXPECT_TRUE(document.error().starts_with(*c.error)) << document.error();
        } else {
            ASSERT_TRUE(document) << document.error();
            EXPECT_EQ(document->version, 3);
        }
        clock_catch_up();  // the wall clock the anchor gives, with no lock in force
        EXPECT_LE(std::abs(clock_now() - (c.anchored ? cloud_date : before_fetch)), 1);
    }
}

TEST(CloudLockFetch, TransportFailureIsTheClientsText) {
    test::AnchoredClock clock(before_fetch);
    auto scripted = std::make_shared<test::ScriptedClient>();
    scripted->fail("Couldn't connect to server");
    CloudClient client(scripted);
    const auto document = fetch_cloud_lock(client, "http://127.0.0.1:9", "JWT");
    ASSERT_FALSE(document);
    EXPECT_EQ(document.error(), "Couldn't connect to server");
}

}  // namespace
}  // namespace vb
