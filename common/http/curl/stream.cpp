#include "http/stream.hpp"

#include <algorithm>

#include "http/curl/setup.hpp"

namespace http {
namespace {

struct MultiDeleter {
    const detail::CurlLibrary* curl;
    void operator()(CURLM* multi) const { curl->multi_cleanup(multi); }
};
struct EasyDeleter {
    const detail::CurlLibrary* curl;
    void operator()(CURL* easy) const { curl->easy_cleanup(easy); }
};

// The transfer runs only while `next` drives it, so an answer that nobody
// reads waits in the socket instead of in memory; and a turn that would take
// more than a piece's worth from libcurl pauses the transfer until the piece
// is taken, so a peer that sends fast fills no more than that.
class CurlStream final : public BodyStream {
public:
    CurlStream(const detail::CurlLibrary& curl, std::unique_ptr<CURLM, MultiDeleter> multi,
               std::unique_ptr<CURL, EasyDeleter> easy, Request request)
        : curl_(curl), request_(std::move(request)), multi_(std::move(multi)), easy_(std::move(easy)) {
        headers_ = detail::header_list(curl_, request_.headers);
        detail::set_request_options(curl_, easy_.get(), request_, headers_.get(), error_buffer_);
        curl_.easy_setopt(easy_.get(), CURLOPT_WRITEFUNCTION, on_data);
        curl_.easy_setopt(easy_.get(), CURLOPT_WRITEDATA, this);
        curl_.easy_setopt(easy_.get(), CURLOPT_HEADERFUNCTION, on_header);
        curl_.easy_setopt(easy_.get(), CURLOPT_HEADERDATA, this);
        curl_.multi_add_handle(multi_.get(), easy_.get());
    }
    ~CurlStream() override { curl_.multi_remove_handle(multi_.get(), easy_.get()); }
    CurlStream(const CurlStream&) = delete;
    CurlStream& operator=(const CurlStream&) = delete;

    StreamRead next(std::chrono::milliseconds limit) override {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        // Each turn either hands something back or waits on the socket until
        // the deadline, so the turns end with the deadline at the latest.
        while (true) {
            if (head_arrived_ && !head_reported_) {
                head_reported_ = true;
                return StreamPiece{StreamPiece::Kind::head, status_, {}};
            }
            if (head_reported_ && !pending_.empty()) {
                StreamPiece piece{StreamPiece::Kind::data, status_, std::move(pending_)};
                pending_.clear();
                return piece;
            }
            if (paused_) {
                // Hands the held data over at once (through on_data) or on the next turn.
                paused_ = false;
                curl_.easy_pause(easy_.get(), CURLPAUSE_CONT);
                continue;
            }
            if (finished_) {
                if (result_ != CURLE_OK) return std::unexpected(detail::transfer_error(curl_, result_, error_buffer_));
                if (!head_reported_) return std::unexpected(std::string("the answer ended before its head"));
                return StreamPiece{StreamPiece::Kind::end, status_, {}};
            }
            // Rounded up: a wait cut to whole milliseconds would end up to one
            // millisecond before the deadline.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return StreamPiece{StreamPiece::Kind::timeout, status_, {}};
            if (auto failure = drive(left)) return std::unexpected(std::move(*failure));
        }
    }

private:
    // Past a piece's worth, libcurl keeps the data and hands it over again
    // once the transfer is resumed.
    static std::size_t on_data(char* data, std::size_t size, std::size_t count, void* target) {
        auto* self = static_cast<CurlStream*>(target);
        const std::size_t length = size * count;
        if (!self->pending_.empty() && self->pending_.size() + length > stream_piece_limit) {
            self->paused_ = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        self->pending_.append(data, length);
        return length;
    }

    // The blank line after the headers ends a head; an interim (1xx) head is
    // followed by the real one.
    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* target) {
        auto* self = static_cast<CurlStream*>(target);
        const std::string_view line(data, size * count);
        if (line == "\r\n" || line == "\n") {
            long status = 0;
            self->curl_.easy_getinfo(self->easy_.get(), CURLINFO_RESPONSE_CODE, &status);
            if (status >= 200) {
                self->status_ = static_cast<int>(status);
                self->head_arrived_ = true;
            }
        }
        return line.size();
    }

    // One step of the transfer, then a wait of at most `left` when it gave
    // nothing new. A failure of the multi interface itself: its text.
    std::optional<std::string> drive(std::chrono::milliseconds left) {
        int running = 0;
        CURLMcode code = curl_.multi_perform(multi_.get(), &running);
        if (code != CURLM_OK) return std::string(curl_.multi_strerror(code));
        int queued = 0;
        while (CURLMsg* message = curl_.multi_info_read(multi_.get(), &queued)) {
            if (message->msg == CURLMSG_DONE) {
                finished_ = true;
                result_ = message->data.result;
            }
        }
        if (finished_ || paused_ || !pending_.empty() || (head_arrived_ && !head_reported_)) return std::nullopt;
        const int wait_ms = static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), 60'000));
        code = curl_.multi_poll(multi_.get(), nullptr, 0, wait_ms, nullptr);
        if (code != CURLM_OK) return std::string(curl_.multi_strerror(code));
        return std::nullopt;
    }

    const detail::CurlLibrary& curl_;
    Request request_;  // libcurl reads the URL and body from here while the transfer runs
    detail::HeaderList headers_;
    std::unique_ptr<CURLM, MultiDeleter> multi_;
    std::unique_ptr<CURL, EasyDeleter> easy_;
    char error_buffer_[CURL_ERROR_SIZE] = {};
    std::string pending_;
    int status_ = 0;
    bool head_arrived_ = false;
    bool head_reported_ = false;
    bool finished_ = false;
    bool paused_ = false;  // libcurl holds data that did not fit the piece
    CURLcode result_ = CURLE_OK;
};

}  // namespace

std::expected<std::unique_ptr<BodyStream>, std::string> open_stream(const Request& request) {
    const auto curl = detail::curl_library();
    if (!curl) return std::unexpected(curl.error());
    std::unique_ptr<CURLM, MultiDeleter> multi((*curl)->multi_init(), MultiDeleter{*curl});
    if (!multi) return std::unexpected(std::string("cannot create a libcurl multi handle"));
    std::unique_ptr<CURL, EasyDeleter> easy((*curl)->easy_init(), EasyDeleter{*curl});
    if (!easy) return std::unexpected(std::string("cannot create a libcurl handle"));
    return std::make_unique<CurlStream>(**curl, std::move(multi), std::move(easy), request);
}

}  // namespace http
