#pragma once
// What the libcurl client and the libcurl stream share: library set-up, the
// request's header list and the options every request carries.

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>

#include "http/client.hpp"

namespace http::detail {

struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

// libcurl's one-time set-up; the error text when it failed.
std::optional<std::string> global_init_error();

// The request's headers, and no "Expect: 100-continue" round trip before
// larger bodies.
HeaderList header_list(const Headers& headers);

// URL, protocols (http and https only), method and body, the header list and
// the error buffer; no signals. The request and the list must outlive the
// transfer.
void set_request_options(CURL* handle, const Request& request, curl_slist* headers, char* error_buffer);

// The error text of a failed transfer.
std::string transfer_error(CURLcode code, const char* error_buffer);

}  // namespace http::detail
