#pragma once
// What the WinHTTP client and the WinHTTP stream share: handles, the session
// and the display texts of WinHTTP's errors.

#include <windows.h>
#include <winhttp.h>

#include <expected>
#include <memory>
#include <string>

namespace http::detail {

struct HandleCloser {
    void operator()(HINTERNET handle) const { ::WinHttpCloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// A session for asynchronous requests. Its proxy is the system's choice for
// each address: the machine's and the user's settings, automatic detection
// and configuration scripts included. No user-agent is sent.
std::expected<Handle, std::string> open_session();

// The display text of a WinHTTP error code, worded as the Linux client's
// texts for the same failures, so that the logs read alike on both.
std::string error_text(DWORD code);

}  // namespace http::detail
