#pragma once
// The front end's files as the executable carries them: Brotli-compressed,
// looked up by path, decompressed on every request.

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace shell {

struct EmbeddedFile {
    std::string_view path;  // begins with "/", as "/index.html"
    const unsigned char* compressed = nullptr;
    std::size_t compressed_size = 0;
    std::size_t size = 0;  // once decompressed
};

using EmbeddedTable = std::span<const EmbeddedFile>;

// The page of every route the app draws itself in the window; a route drawn at
// build time has a page of its own, its folder's "index.html".
inline constexpr std::string_view client_drawn_page = "/index.csr.html";

// The file that answers a request for `request_path` (query and fragment
// ignored): the exact path, else the path with ".html", else the path's
// "index.html", else the client-drawn page, so that a reload inside a
// client-side route yields the app. Null only when not even that is there.
const EmbeddedFile* find_embedded_file(EmbeddedTable table, std::string_view request_path);

// The file's bytes, or why they could not be decompressed.
std::expected<std::string, std::string> decompress(const EmbeddedFile& file);

// The media type a page expects for `path`, by its extension (module scripts
// are refused under any other type than a script's).
std::string_view content_type_for(std::string_view path);

}  // namespace shell
