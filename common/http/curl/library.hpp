#pragma once
// libcurl, loaded when the first request is made rather than with the
// program. The library and the twenty it pulls in (TLS, LDAP, Kerberos, SSH
// and more) would otherwise be mapped and bound before a program's first
// line runs, which puts tens of milliseconds on the desktop app's first
// screen although its first request comes later, on a thread of its own.

#include <curl/curl.h>

#include <expected>
#include <string>

namespace http::detail {

// The functions the client and the stream call, bound from the loaded library.
struct CurlLibrary {
    decltype(&::curl_global_init) global_init;
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_easy_reset) easy_reset;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_easy_perform) easy_perform;
    decltype(&::curl_easy_pause) easy_pause;
    decltype(&::curl_easy_strerror) easy_strerror;
    decltype(&::curl_multi_init) multi_init;
    decltype(&::curl_multi_cleanup) multi_cleanup;
    decltype(&::curl_multi_add_handle) multi_add_handle;
    decltype(&::curl_multi_remove_handle) multi_remove_handle;
    decltype(&::curl_multi_perform) multi_perform;
    decltype(&::curl_multi_poll) multi_poll;
    decltype(&::curl_multi_info_read) multi_info_read;
    decltype(&::curl_multi_strerror) multi_strerror;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
};

// The shared library `file` opened and its functions bound; the error text
// when it cannot be opened or lacks one of them. Not set up.
std::expected<CurlLibrary, std::string> bind_curl_library(const char* file);

// The system's libcurl, loaded, bound and set up once for the process; the
// error text when any of that failed.
std::expected<const CurlLibrary*, std::string> curl_library();

}  // namespace http::detail
