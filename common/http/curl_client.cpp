/*
 * Sends requests through one libcurl easy handle and gathers each answer in a Response. The
 * callbacks write straight into the Response that send has on its stack: on_header rebuilds the
 * header list at each status line, and on_body appends to the text. The handle is the state that
 * lasts between calls, and a reset at the start of send clears what the last request set.
 * Response::header then searches the gathered list.
 */
#include "client.hpp"

#include <curl/curl.h>

#include "http/curl_setup.hpp"

namespace http {
namespace {

// Folds A to Z alone, whatever the locale; other bytes must match exactly. "Content-Type" equals
// "content-type".
bool equal_ascii_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The result is a view into the same text, and is empty when the text is all blanks.
std::string_view trim_blank(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    // Reporting the full length tells libcurl to go on.
    return size * count;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* target) {
    auto& headers = *static_cast<Headers*>(target);
    const std::string_view line(data, size * count);
    // A status line starts a new answer (after an interim 1xx answer).
    if (line.starts_with("HTTP/")) {
        headers.clear();
        return line.size();
    }
    const auto colon = line.find(':');
    if (colon != std::string_view::npos) {
        // Copies are needed because libcurl's buffer is valid only during the callback. Trimming
        // also takes off the line end.
        headers.emplace_back(std::string(trim_blank(line.substr(0, colon))), std::string(trim_blank(line.substr(colon + 1))));
    }
    return line.size();
}

class CurlClient final : public Client {
public:
    CurlClient(CURL* handle, ClientOptions options) : handle_(handle), options_(options) {}
    ~CurlClient() override { curl_easy_cleanup(handle_); }
    CurlClient(const CurlClient&) = delete;
    CurlClient& operator=(const CurlClient&) = delete;

    Result send(const Request& request) override {
        // Drops the previous request's options, whose pointers led to locals of that call; open
        // connections stay usable.
        curl_easy_reset(handle_);
        Response response;
        char error_buffer[CURL_ERROR_SIZE] = {};

        const detail::HeaderList headers = detail::header_list(request.headers);
        detail::set_request_options(handle_, request, headers.get(), error_buffer);
        curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(handle_, CURLOPT_WRITEDATA, &response.body);
        curl_easy_setopt(handle_, CURLOPT_HEADERFUNCTION, on_header);
        curl_easy_setopt(handle_, CURLOPT_HEADERDATA, &response.headers);
        if (options_.follow_redirects) {
            curl_easy_setopt(handle_, CURLOPT_FOLLOWLOCATION, 1L);
            curl_easy_setopt(handle_, CURLOPT_MAXREDIRS, 10L);
            curl_easy_setopt(handle_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        }
        // Zero leaves the option unset, and libcurl then sets no limit on the whole transfer.
        if (options_.timeout.count() > 0) {
            curl_easy_setopt(handle_, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.timeout.count()));
        }
        if (options_.stall_limit.count() > 0) {
            const long seconds = static_cast<long>(options_.stall_limit.count());
            curl_easy_setopt(handle_, CURLOPT_CONNECTTIMEOUT, seconds);
            curl_easy_setopt(handle_, CURLOPT_LOW_SPEED_LIMIT, 1L);
            curl_easy_setopt(handle_, CURLOPT_LOW_SPEED_TIME, seconds);
        }

        const CURLcode code = curl_easy_perform(handle_);
        // Only transport failures end here. A status such as 500 is returned as a Response.
        if (code != CURLE_OK) {
            return std::unexpected(detail::transfer_error(code, error_buffer));
        }
        // libcurl writes a long through this pointer, so the int field cannot be passed directly.
        long status = 0;
        curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
        response.status = static_cast<int>(status);
        return response;
    }

private:
    CURL* handle_;
    ClientOptions options_;
};

}  // namespace

// The view points into this Response and is valid while its headers stay unchanged. With a
// repeated name the later values are reachable only through the list.
std::optional<std::string_view> Response::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (equal_ascii_nocase(key, name)) return std::string_view(value);
    }
    return std::nullopt;
}

std::expected<std::unique_ptr<Client>, std::string> make_client(ClientOptions options) {
    if (auto error = detail::global_init_error()) return std::unexpected(std::move(*error));
    CURL* handle = curl_easy_init();
    if (handle == nullptr) return std::unexpected(std::string("cannot create a libcurl handle"));
    // The client now owns the handle and frees it in its destructor.
    return std::make_unique<CurlClient>(handle, options);
}

}  // namespace http
