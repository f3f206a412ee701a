/*
 * Runs one blocking request at a time on a reused libcurl easy handle. A send wipes the handle's
 * options, sets them anew and performs the transfer, during which the two callbacks fill a
 * Response through a Transfer on the stack. A callback that refuses data leaves its reason in that
 * Transfer, and send reports it ahead of libcurl's own code. The functions come from the table
 * that curl_library loads, so make_client gets that first and creates a handle only afterwards.
 */
#include "http/answer.hpp"
#include "http/client.hpp"
#include "http/curl/setup.hpp"

namespace http {
namespace {

// One transfer's answer as it arrives, within the request's limits. A
// callback that refuses a piece makes libcurl end the transfer.
struct Transfer {
    Response& response;
    detail::BodyIntake body;
    // Summed over the whole transfer and not set back at a new status line, so interim and
    // redirect heads count towards header_limit as well.
    std::size_t header_bytes = 0;
    // Written by the callbacks and read by send once the transfer has ended.
    std::optional<std::string> failure{};
};

// libcurl takes a count other than the one it passed as a write error and stops, so zero refuses a
// piece that is not empty.
constexpr std::size_t refused = 0;

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* target) {
    auto& transfer = *static_cast<Transfer*>(target);
    transfer.failure = transfer.body.take(std::string_view(data, size * count));
    return transfer.failure ? refused : size * count;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* target) {
    auto& transfer = *static_cast<Transfer*>(target);
    const std::string_view line(data, size * count);
    transfer.header_bytes += line.size();
    if (transfer.header_bytes > header_limit) {
        transfer.failure = detail::header_limit_text();
        return refused;
    }
    // A status line starts a new answer (after an interim 1xx answer).
    if (line.starts_with("HTTP/")) {
        // This also drops the headers of each redirect that was followed, which leaves those of
        // the final answer.
        transfer.response.headers.clear();
    } else {
        detail::add_header_line(transfer.response.headers, line);
    }
    return line.size();
}

class CurlClient final : public Client {
public:
    // Takes over the handle, which the destructor frees; copying is deleted so that it is freed
    // once.
    CurlClient(const detail::CurlLibrary& curl, CURL* handle, ClientOptions options)
        : curl_(curl), handle_(handle), options_(options) {}
    ~CurlClient() override { curl_.easy_cleanup(handle_); }
    CurlClient(const CurlClient&) = delete;
    CurlClient& operator=(const CurlClient&) = delete;

    Result send(const Request& request) override {
        // The options of an earlier send hold pointers to that call's locals, so they must go
        // first. A reset keeps open connections for reuse.
        curl_.easy_reset(handle_);
        Response response;
        char error_buffer[CURL_ERROR_SIZE] = {};

        // libcurl does not copy the list, so it has to live until easy_perform returns.
        const detail::HeaderList headers = detail::header_list(curl_, request.headers);
        detail::set_request_options(curl_, handle_, request, headers.get(), error_buffer);
        Transfer transfer{response, detail::BodyIntake(request, response)};
        curl_.easy_setopt(handle_, CURLOPT_WRITEFUNCTION, on_body);
        curl_.easy_setopt(handle_, CURLOPT_WRITEDATA, &transfer);
        curl_.easy_setopt(handle_, CURLOPT_HEADERFUNCTION, on_header);
        curl_.easy_setopt(handle_, CURLOPT_HEADERDATA, &transfer);
        // An announced length past the limit fails before any body is read.
        curl_.easy_setopt(handle_, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.body_limit));
        if (options_.follow_redirects) {
            curl_.easy_setopt(handle_, CURLOPT_FOLLOWLOCATION, 1L);
            curl_.easy_setopt(handle_, CURLOPT_MAXREDIRS, 10L);
            // The protocol limit in set_request_options covers the first URL; redirect targets
            // have this one of their own.
            curl_.easy_setopt(handle_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        }
        if (options_.timeout.count() > 0) {
            curl_.easy_setopt(handle_, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.timeout.count()));
        }
        if (options_.stall_limit.count() > 0) {
            const long seconds = static_cast<long>(options_.stall_limit.count());
            curl_.easy_setopt(handle_, CURLOPT_CONNECTTIMEOUT, seconds);
            curl_.easy_setopt(handle_, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(options_.stall_rate));
            curl_.easy_setopt(handle_, CURLOPT_LOW_SPEED_TIME, seconds);
        }

        const CURLcode code = curl_.easy_perform(handle_);
        // Must come before the code checks: a refusal also ends with a libcurl error, whose
        // general text would hide the real reason.
        if (transfer.failure) return std::unexpected(std::move(*transfer.failure));
        if (code == CURLE_FILESIZE_EXCEEDED) return std::unexpected(body_limit_text(request.body_limit));
        if (code != CURLE_OK) {
            return std::unexpected(detail::transfer_error(curl_, code, error_buffer));
        }
        long status = 0;
        curl_.easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
        // An answer such as 404 gets here too, since libcurl counts it as a completed transfer.
        response.status = static_cast<int>(status);
        return response;
    }

private:
    const detail::CurlLibrary& curl_;
    CURL* handle_;
    ClientOptions options_;
};

}  // namespace

std::expected<std::unique_ptr<Client>, std::string> make_client(ClientOptions options) {
    const auto curl = detail::curl_library();
    if (!curl) return std::unexpected(curl.error());
    CURL* handle = (*curl)->easy_init();
    if (handle == nullptr) return std::unexpected(std::string("cannot create a libcurl handle"));
    return std::make_unique<CurlClient>(**curl, handle, options);
}

}  // namespace http
