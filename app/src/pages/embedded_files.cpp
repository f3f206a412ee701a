/*
 * Serves the front end from a table in memory. A request path is resolved to an entry by trying
 * several spellings in turn, and that entry is then unpacked into a fresh string, so the table is
 * only read. The media type is worked out separately, from nothing but the path's text.
 */
#include "pages/embedded_files.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <brotli/decode.h>

namespace shell {
namespace {

// Linear search with a case-sensitive comparison. The pointer refers into the table's own storage,
// so it is valid only as long as that is.
const EmbeddedFile* find_exact(EmbeddedTable table, std::string_view path) {
    const auto found = std::ranges::find(table, path, &EmbeddedFile::path);
    return found == table.end() ? nullptr : &*found;
}

std::string_view without_query(std::string_view path) { return path.substr(0, path.find_first_of("?#")); }

}  // namespace

const EmbeddedFile* find_embedded_file(EmbeddedTable table, std::string_view request_path) {
    const std::string path(without_query(request_path));
    const std::string index = path.ends_with('/') ? path + "index.html" : path + "/index.html";
    // The order decides which page wins. "/help?x=1" tries "/help", "/help.html",
    // "/help/index.html" and then the client-drawn page, so a missing script or image is answered
    // with that page too, not with null.
    for (const std::string& candidate : {path, path + ".html", index, std::string(client_drawn_page)}) {
        if (const EmbeddedFile* file = find_exact(table, candidate)) return file;
    }
    return nullptr;
}

std::expected<std::string, std::string> decompress(const EmbeddedFile& file) {
    std::string out(file.size, '\0');
    // Holds the room available going in and the bytes written coming out. A stream that unpacks to
    // fewer bytes than the table states is refused as well, so no zero padding is returned.
    std::size_t decoded = out.size();
    const auto result = BrotliDecoderDecompress(file.compressed_size, file.compressed, &decoded,
                                                reinterpret_cast<std::uint8_t*>(out.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != file.size) {
        return std::unexpected("embedded file " + std::string(file.path) + " does not decompress");
    }
    return out;
}

std::string_view content_type_for(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> types{{
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".txt", "text/plain; charset=utf-8"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".map", "application/json"},
    }};
    // Only the last path segment is searched, so a full stop in a folder name is not taken for an
    // extension: "/v1.2/app" gets the fallback type. The comparison is case-sensitive, so ".PNG"
    // gets it too.
    const auto slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot != std::string_view::npos) {
        const std::string_view extension = name.substr(dot);
        for (const auto& [known, type] : types) {
            if (known == extension) return type;
        }
    }
    return "application/octet-stream";
}

}  // namespace shell
