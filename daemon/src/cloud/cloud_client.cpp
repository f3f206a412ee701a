#include "cloud/cloud_client.hpp"

#include <chrono>

#include "json/writer.hpp"

namespace vb {
namespace {

constexpr std::chrono::seconds cloud_request_limit{10};

// Stands in for a client libcurl could not build at all.
class UnavailableClient final : public http::Client {
public:
    explicit UnavailableClient(std::string reason) : reason_(std::move(reason)) {}
    http::Result send(const http::Request&) override { return std::unexpected(reason_); }

private:
    std::string reason_;
};

std::shared_ptr<http::Client> build_client() {
    auto limited = http::make_client({cloud_request_limit});
    if (limited) return std::move(*limited);
    auto plain = http::make_client({});
    if (plain) return std::move(*plain);
    return std::make_shared<UnavailableClient>(plain.error());
}

}  // namespace

CloudClient::CloudClient(std::shared_ptr<http::Client> client) : client_(std::move(client)) {}

http::Result CloudClient::send(const http::Request& request) {
    std::lock_guard turn(turn_);
    if (!client_) client_ = build_client();
    return client_->send(request);
}

CloudClientHandle make_cloud_client() { return std::make_shared<CloudClient>(); }

http::Request cloud_request(std::string_view method, std::string url, std::string_view jwt, std::size_t answer_limit,
                            const json::Value* body) {
    http::Request request;
    request.method = std::string(method);
    request.url = std::move(url);
    request.body_limit = answer_limit;
    request.headers = {{"Authorization", "Bearer " + std::string(jwt)}};
    if (body != nullptr) {
        request.headers.emplace_back("Content-Type", "application/json");
        request.body = json::write(*body, json::Layout::compact, json::KeyOrder::ascending);
    }
    return request;
}

std::expected<http::Response, std::string> cloud_call(CloudClient& client, std::string_view method, std::string url,
                                                      std::string_view jwt, std::size_t answer_limit,
                                                      const json::Value* body) {
    http::Result answer = client.send(cloud_request(method, std::move(url), jwt, answer_limit, body));
    if (!answer) return std::unexpected(std::move(answer.error()));
    if (answer->status < 200 || answer->status > 299) return std::unexpected("status " + http::status_text(answer->status));
    return std::move(*answer);
}

}  // namespace vb
