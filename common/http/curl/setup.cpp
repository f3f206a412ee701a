/*
 * Prepares an easy handle for a request and words its failure. The handle keeps bare pointers to
 * the header list, the body and the error buffer, so the caller holds all three until the transfer
 * is over.
 */
#include "http/curl/setup.hpp"

namespace http::detail {

HeaderList header_list(const CurlLibrary& curl, const Headers& headers) {
    HeaderList list(nullptr, HeaderListDeleter{&curl});
    auto add = [&](const std::string& line) {
        curl_slist* grown = curl.slist_append(list.get(), line.c_str());
        // Append returns the list's head, which stays the same once the list has an entry. Without
        // the release, reset would free the very list it is about to hold.
        if (grown != nullptr) {
            (void)list.release();
            list.reset(grown);
        }
    };
    for (const auto& [name, value] : headers) add(name + ": " + value);
    // A name with a colon and no value makes libcurl leave out a header it would add itself.
    add("Expect:");
    return list;
}

void set_request_options(const CurlLibrary& curl, CURL* handle, const Request& request, curl_slist* headers,
                         char* error_buffer) {
    curl.easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    curl.easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl.easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl.easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);
    curl.easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
    if (request.method == "GET") {
        curl.easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        // Also tells libcurl not to wait for a body.
        curl.easy_setopt(handle, CURLOPT_NOBODY, 1L);
    } else {
        // Replaces just the method's word; a PUT is still sent through the POST path below.
        if (request.method != "POST") curl.easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        curl.easy_setopt(handle, CURLOPT_POST, 1L);
        // With the size given, a body may contain zero bytes; libcurl would otherwise measure it
        // as a C string.
        curl.easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl.easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
    }
}

std::string transfer_error(const CurlLibrary& curl, CURLcode code, const char* error_buffer) {
    return error_buffer[0] != '\0' ? std::string(error_buffer) : std::string(curl.easy_strerror(code));
}

}  // namespace http::detail
