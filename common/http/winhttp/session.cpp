#include "http/winhttp/session.hpp"

#include "http/answer.hpp"

namespace http::detail {

std::expected<Handle, std::string> open_session() {
    Handle session(::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                 WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
    if (!session) return std::unexpected(error_text(::GetLastError()));
    return session;
}

std::string error_text(DWORD code) {
    switch (code) {
        case ERROR_WINHTTP_CANNOT_CONNECT:
            return "Couldn't connect to server";
        case ERROR_WINHTTP_TIMEOUT:
            return "Timeout was reached";
        case ERROR_WINHTTP_NAME_NOT_RESOLVED:
            return "Couldn't resolve host name";
        case ERROR_WINHTTP_CONNECTION_ERROR:
            return "Failure when receiving data from the peer";
        case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
            return "Weird server reply";
        case ERROR_WINHTTP_SECURE_FAILURE:
        case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
        case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
        case ERROR_WINHTTP_SECURE_INVALID_CA:
        case ERROR_WINHTTP_SECURE_INVALID_CERT:
        case ERROR_WINHTTP_SECURE_CERT_REVOKED:
        case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
        case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
            return "SSL peer certificate or SSH remote key was not OK";
        case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
            return "SSL connect error";
        case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
            return "Unsupported protocol";
        case ERROR_WINHTTP_INVALID_URL:
            return "URL using bad/illegal format or missing URL";
        case ERROR_WINHTTP_REDIRECT_FAILED:
            return "Number of redirects hit maximum amount";
        case ERROR_WINHTTP_HEADER_SIZE_OVERFLOW:
            return header_limit_text();
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return "Out of memory";
        default:
            return "WinHTTP error " + std::to_string(code);
    }
}

}  // namespace http::detail
