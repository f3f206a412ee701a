#pragma once
// The HTTP client of the cloud calls: one overall limit of 10 seconds per
// request (connect, send, the whole answer), or default settings when such a
// client cannot be built. The client is built at the first request, so a
// service that never calls the cloud never sets up the HTTP library for it. A
// handle may be shared between tasks; its requests then take turns. Every
// call blocks: run it with `run_blocking`.

#include <cstddef>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "http/client.hpp"
#include "json/value.hpp"

namespace vb {

class CloudClient {
public:
    CloudClient() = default;
    // Sends with `client` instead of building one.
    explicit CloudClient(std::shared_ptr<http::Client> client);

    // Sends the request whatever its answer; a client that could not be built
    // answers with the reason.
    http::Result send(const http::Request& request);

private:
    std::mutex turn_;
    std::shared_ptr<http::Client> client_;  // none before the first request
};

using CloudClientHandle = std::shared_ptr<CloudClient>;

CloudClientHandle make_cloud_client();

// The most each cloud answer may carry, fitted to its content; a longer
// answer fails its call.
inline constexpr std::size_t lock_document_limit = std::size_t{256} << 10;  // GET and POST /lock
inline constexpr std::size_t rules_limit = std::size_t{1} << 20;            // the rule set (a pipe frame at most)
inline constexpr std::size_t connections_limit = std::size_t{1} << 20;      // the device-connection list
inline constexpr std::size_t acknowledgement_limit = std::size_t{64} << 10; // heartbeat, journal, removal

// A cloud request with "Authorization: Bearer <jwt>", the answer limit and,
// when given, the body as compact JSON with its keys in byte order.
http::Request cloud_request(std::string_view method, std::string url, std::string_view jwt, std::size_t answer_limit,
                            const json::Value* body = nullptr);

// Sends `cloud_request`. A transport failure (an answer past the limit
// included) is the client's text; a status outside 2xx is "status 404 Not
// Found" and its body is not read.
std::expected<http::Response, std::string> cloud_call(CloudClient& client, std::string_view method, std::string url,
                                                      std::string_view jwt, std::size_t answer_limit,
                                                      const json::Value* body = nullptr);

}  // namespace vb
