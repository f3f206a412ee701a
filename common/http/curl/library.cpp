/*
 * Loads libcurl at run time and hands out one table of its functions for the process. The first
 * call of curl_library opens the library, looks up each name and runs the global set-up, all
 * inside the initialisation of a static. The outcome is kept either way, so after a failure later
 * callers get the same error text and nothing is tried again.
 */
#include "http/curl/library.hpp"

#include <dlfcn.h>

#include <string>

namespace http::detail {
namespace {

constexpr const char* system_curl = "libcurl.so.4";

// Binds `function` to the library's `name`; the first name missing is kept.
template <class Function>
void bind(void* library, const char* name, Function& function, std::string& missing) {
    // Function is deduced from the table's field, so each address gets the type that the libcurl
    // header declares.
    function = reinterpret_cast<Function>(dlsym(library, name));
    // Lookups go on after a miss. If curl_easy_pause and curl_multi_poll were both absent, the
    // text would name curl_easy_pause.
    if (function == nullptr && missing.empty()) missing = name;
}

}  // namespace

std::expected<CurlLibrary, std::string> bind_curl_library(const char* file) {
    // Kept open for the rest of the process: handles and lists outlive any caller.
    void* library = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    // dlerror describes the latest failure and then clears it, so it is read before any other dl
    // call.
    if (library == nullptr) return std::unexpected("libcurl could not be loaded: " + std::string(dlerror()));
    CurlLibrary curl{};
    std::string missing;
    bind(library, "curl_global_init", curl.global_init, missing);
    bind(library, "curl_easy_init", curl.easy_init, missing);
    bind(library, "curl_easy_cleanup", curl.easy_cleanup, missing);
    bind(library, "curl_easy_reset", curl.easy_reset, missing);
    bind(library, "curl_easy_setopt", curl.easy_setopt, missing);
    bind(library, "curl_easy_getinfo", curl.easy_getinfo, missing);
    bind(library, "curl_easy_perform", curl.easy_perform, missing);
    bind(library, "curl_easy_pause", curl.easy_pause, missing);
    bind(library, "curl_easy_strerror", curl.easy_strerror, missing);
    bind(library, "curl_multi_init", curl.multi_init, missing);
    bind(library, "curl_multi_cleanup", curl.multi_cleanup, missing);
    bind(library, "curl_multi_add_handle", curl.multi_add_handle, missing);
    bind(library, "curl_multi_remove_handle", curl.multi_remove_handle, missing);
    bind(library, "curl_multi_perform", curl.multi_perform, missing);
    bind(library, "curl_multi_poll", curl.multi_poll, missing);
    bind(library, "curl_multi_info_read", curl.multi_info_read, missing);
    bind(library, "curl_multi_strerror", curl.multi_strerror, missing);
    bind(library, "curl_slist_append", curl.slist_append, missing);
    bind(library, "curl_slist_free_all", curl.slist_free_all, missing);
    // A table is returned only when no name is missing, so callers need not test its pointers for
    // null.
    if (!missing.empty()) {
        dlclose(library);
        return std::unexpected(std::string(file) + " is no libcurl: it lacks " + missing);
    }
    return curl;
}

std::expected<const CurlLibrary*, std::string> curl_library() {
    // Loaded and set up by the first caller; the others wait for it.
    static const std::expected<CurlLibrary, std::string> loaded = []() -> std::expected<CurlLibrary, std::string> {
        auto bound = bind_curl_library(system_curl);
        if (!bound) return bound;
        // Runs before any caller can get the table, and so before the first handle is made through
        // it.
        if (const CURLcode set_up = bound->global_init(CURL_GLOBAL_DEFAULT); set_up != CURLE_OK) {
            return std::unexpected(std::string(bound->easy_strerror(set_up)));
        }
        return bound;
    }();
    if (!loaded) return std::unexpected(loaded.error());
    // Points into the static, so callers may keep it without owning it.
    return &*loaded;
}

}  // namespace http::detail
