#include "http/stream.hpp"

#include "http/winhttp/exchange.hpp"
#include "http/winhttp/session.hpp"

namespace http {
namespace {

// libcurl's default connect limit, as on Linux.
constexpr std::chrono::milliseconds connect_limit{300'000};

class WinHttpStream final : public BodyStream {
public:
    WinHttpStream(detail::Handle session, std::unique_ptr<detail::Exchange> exchange)
        : session_(std::move(session)), exchange_(std::move(exchange)) {}

    // A wait that ends before its step keeps the step under way for the next
    // call.
    StreamRead next(std::chrono::milliseconds limit) override {
        const auto until = std::chrono::steady_clock::now() + limit;
        if (head_reported_ && !reading_) {
            exchange_->read();
            reading_ = true;
        }
        auto step = exchange_->wait(until);
        if (!step) return std::unexpected(std::move(step.error()));
        switch (step->kind) {
            case detail::Exchange::Step::Kind::waiting:
                return StreamPiece{StreamPiece::Kind::timeout, status_, {}};
            case detail::Exchange::Step::Kind::head: {
                auto head = exchange_->head();
                if (!head) return std::unexpected(std::move(head.error()));
                status_ = head->status;
                head_reported_ = true;
                return StreamPiece{StreamPiece::Kind::head, status_, {}};
            }
            case detail::Exchange::Step::Kind::data:
                reading_ = false;
                return StreamPiece{StreamPiece::Kind::data, status_, std::string(step->data)};
            case detail::Exchange::Step::Kind::end:
                break;
        }
        return StreamPiece{StreamPiece::Kind::end, status_, {}};
    }

private:
    detail::Handle session_;
    std::unique_ptr<detail::Exchange> exchange_;  // closed before the session
    int status_ = 0;
    bool head_reported_ = false;
    bool reading_ = false;
};

}  // namespace

std::expected<std::unique_ptr<BodyStream>, std::string> open_stream(const Request& request) {
    auto session = detail::open_session();
    if (!session) return std::unexpected(std::move(session.error()));
    auto exchange = detail::Exchange::start(session->get(), request, {.connect_limit = connect_limit});
    if (!exchange) return std::unexpected(std::move(exchange.error()));
    return std::make_unique<WinHttpStream>(std::move(*session), std::move(*exchange));
}

}  // namespace http
