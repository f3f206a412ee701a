#include "http/winhttp/exchange.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "http/answer.hpp"
#include "pal/windows/win_error.hpp"

namespace http::detail {

// What WinHTTP's threads hand to the waiting caller: the step that completed
// last, and the buffers WinHTTP writes from and into while a step runs. One
// step runs at a time. The callback's own reference keeps it alive until
// WinHTTP is done with the request handle, which may be after the caller has
// gone.
struct Progress {
    enum class Event { none, head, data, end, failed };

    std::mutex mutex;
    std::condition_variable changed;
    Event event = Event::none;
    DWORD error = 0;
    DWORD read_size = 0;
    std::string body;
    std::vector<char> buffer = std::vector<char>(16 * 1024);

    void finish(Event done, DWORD code = 0) {
        {
            const std::lock_guard lock(mutex);
            event = done;
            error = code;
        }
        changed.notify_all();
    }
};

namespace {

using Owner = std::shared_ptr<Progress>;

void CALLBACK on_status(HINTERNET request, DWORD_PTR context, DWORD status, void* info, DWORD length) {
    auto* owner = reinterpret_cast<Owner*>(context);
    if (owner == nullptr) return;
    Progress& progress = **owner;
    switch (status) {
        case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
            if (!::WinHttpReceiveResponse(request, nullptr)) progress.finish(Progress::Event::failed, ::GetLastError());
            break;
        case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
            progress.finish(Progress::Event::head);
            break;
        case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE: {
            const DWORD available = *static_cast<DWORD*>(info);
            if (available == 0) {
                progress.finish(Progress::Event::end);
                break;
            }
            const DWORD size = std::min(available, static_cast<DWORD>(progress.buffer.size()));
            if (!::WinHttpReadData(request, progress.buffer.data(), size, nullptr)) {
                progress.finish(Progress::Event::failed, ::GetLastError());
            }
            break;
        }
        case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
            if (length == 0) {
                progress.finish(Progress::Event::end);
            } else {
                progress.read_size = length;
                progress.finish(Progress::Event::data);
            }
            break;
        case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
            progress.finish(Progress::Event::failed, static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError);
            break;
        case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
            delete owner;
            break;
        default:
            break;
    }
}

bool set_number(HINTERNET handle, DWORD option, DWORD value) {
    return ::WinHttpSetOption(handle, option, &value, sizeof value) != FALSE;
}

// The request's options: no cookies kept, redirects only when asked for, the
// header limit and the time limits. WinHTTP's own limits on sending and
// receiving are lifted: the caller's deadlines bound the waits.
bool set_options(HINTERNET request, const ExchangeOptions& options) {
    const DWORD disabled = WINHTTP_DISABLE_COOKIES | (options.follow_redirects ? 0 : WINHTTP_DISABLE_REDIRECTS);
    const int connect_ms = static_cast<int>(options.connect_limit.count());
    return set_number(request, WINHTTP_OPTION_DISABLE_FEATURE, disabled) &&
           set_number(request, WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, 10) &&
           set_number(request, WINHTTP_OPTION_MAX_RESPONSE_HEADER_SIZE, static_cast<DWORD>(header_limit)) &&
           ::WinHttpSetTimeouts(request, connect_ms, connect_ms, 0, 0) != FALSE;
}

bool add_headers(HINTERNET request, const Headers& headers) {
    if (headers.empty()) return true;
    std::string lines;
    for (const auto& [name, value] : headers) lines += name + ": " + value + "\r\n";
    const std::wstring wide = pal::windows::widen(lines);
    return ::WinHttpAddRequestHeaders(request, wide.c_str(), static_cast<DWORD>(wide.size()), WINHTTP_ADDREQ_FLAG_ADD) !=
           FALSE;
}

std::unexpected<std::string> last_failure() { return std::unexpected(error_text(::GetLastError())); }

// The head's lines as received. WinHTTP widens the header bytes with the
// system's code page, so they are narrowed back with it.
std::string raw_head(HINTERNET request) {
    DWORD bytes = 0;
    ::WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &bytes,
                          WINHTTP_NO_HEADER_INDEX);
    std::wstring wide(bytes / sizeof(wchar_t), L'\0');
    if (wide.empty() || !::WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                                               wide.data(), &bytes, WINHTTP_NO_HEADER_INDEX)) {
        return {};
    }
    wide.resize(bytes / sizeof(wchar_t));
    const int size = ::WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string raw(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), raw.data(), size, nullptr, nullptr);
    return raw;
}

}  // namespace

std::expected<std::unique_ptr<Exchange>, std::string> Exchange::start(HINTERNET session, const Request& request,
                                                                       const ExchangeOptions& options) {
    const std::wstring url = pal::windows::widen(request.url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!::WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) return last_failure();
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
        return std::unexpected(error_text(ERROR_WINHTTP_UNRECOGNIZED_SCHEME));
    }
    auto part = [](const wchar_t* text, DWORD length) { return text ? std::wstring(text, length) : std::wstring(); };
    const std::wstring host = part(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring target = part(parts.lpszUrlPath, parts.dwUrlPathLength) + part(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (target.empty()) target = L"/";

    Handle connection(::WinHttpConnect(session, host.c_str(), parts.nPort, 0));
    if (!connection) return last_failure();
    // The address goes out as given, as the caller encoded it.
    const DWORD flags = WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY |
                        (parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0);
    const std::wstring method = pal::windows::widen(request.method);
    Handle handle(::WinHttpOpenRequest(connection.get(), method.c_str(), target.c_str(), nullptr, WINHTTP_NO_REFERER,
                                       WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
    if (!handle) return last_failure();
    if (!set_options(handle.get(), options) || !add_headers(handle.get(), request.headers)) return last_failure();

    auto progress = std::make_shared<Progress>();
    if (request.method != "GET" && request.method != "HEAD") progress->body = request.body;
    // From here on the callback owns its reference and drops it when the
    // handle closes.
    auto* owner = new Owner(progress);
    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(owner);
    if (!::WinHttpSetOption(handle.get(), WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context) ||
        ::WinHttpSetStatusCallback(handle.get(), on_status,
                                   WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
                                   0) == WINHTTP_INVALID_STATUS_CALLBACK) {
        const DWORD code = ::GetLastError();
        delete owner;
        return std::unexpected(error_text(code));
    }
    std::unique_ptr<Exchange> exchange(new Exchange(std::move(connection), std::move(handle), progress));
    void* body = progress->body.empty() ? WINHTTP_NO_REQUEST_DATA : progress->body.data();
    const auto body_size = static_cast<DWORD>(progress->body.size());
    if (!::WinHttpSendRequest(exchange->request_.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, body, body_size, body_size,
                              context)) {
        return last_failure();
    }
    return exchange;
}

Exchange::Exchange(Handle connection, Handle request, std::shared_ptr<Progress> progress)
    : connection_(std::move(connection)), request_(std::move(request)), progress_(std::move(progress)) {}

// Closing the request handle cancels the step under way; the connection is
// closed after it.
Exchange::~Exchange() { request_.reset(); }

std::expected<Exchange::Step, std::string> Exchange::wait(std::chrono::steady_clock::time_point until) {
    std::unique_lock lock(progress_->mutex);
    if (!progress_->changed.wait_until(lock, until, [&] { return progress_->event != Progress::Event::none; })) {
        return Step{};
    }
    const Progress::Event event = std::exchange(progress_->event, Progress::Event::none);
    switch (event) {
        case Progress::Event::head:
            return Step{Step::Kind::head};
        case Progress::Event::data:
            return Step{Step::Kind::data, std::string_view(progress_->buffer.data(), progress_->read_size)};
        case Progress::Event::end:
            return Step{Step::Kind::end};
        default:
            return std::unexpected(error_text(progress_->error));
    }
}

std::expected<Head, std::string> Exchange::head() const {
    const std::string raw = raw_head(request_.get());
    // The limit is WinHTTP's too; this also holds where it is not enforced.
    if (raw.size() > header_limit) return std::unexpected(header_limit_text());
    Head head;
    head.size = raw.size();
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!::WinHttpQueryHeaders(request_.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                               WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
        return last_failure();
    }
    head.status = static_cast<int>(status);
    std::string_view rest = raw;
    bool status_line = true;
    while (!rest.empty()) {
        const auto end = rest.find("\r\n");
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 2);
        if (!status_line) add_header_line(head.headers, line);
        status_line = false;
    }
    return head;
}

void Exchange::read() {
    if (!::WinHttpQueryDataAvailable(request_.get(), nullptr)) {
        progress_->finish(Progress::Event::failed, ::GetLastError());
    }
}

}  // namespace http::detail
