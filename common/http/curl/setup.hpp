#pragma once
// What the libcurl client and the libcurl stream share: the request's header
// list and the options every request carries.

#include <memory>
#include <string>

#include "http/client.hpp"
#include "http/curl/library.hpp"

namespace http::detail {

struct HeaderListDeleter {
    const CurlLibrary* curl;
    void operator()(curl_slist* list) const { curl->slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

// The request's headers, and no "Expect: 100-continue" round trip before
// larger bodies.
HeaderList header_list(const CurlLibrary& curl, const Headers& headers);

// URL, protocols (http and https only), method and body, the header list and
// the error buffer; no signals. The request and the list must outlive the
// transfer.
void set_request_options(const CurlLibrary& curl, CURL* handle, const Request& request, curl_slist* headers,
                         char* error_buffer);

// The error text of a failed transfer.
std::string transfer_error(const CurlLibrary& curl, CURLcode code, const char* error_buffer);

}  // namespace http::detail
