#pragma once
// Build-time packing of the front end's production build into the
// executable: every file Brotli-compressed into one blob, and a C++ source
// that names each file's slice of it.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace embed {

// `data` compressed with Brotli at its best setting.
std::expected<std::string, std::string> brotli_compress(std::string_view data);

// Packs every regular file under `dist` (paths "/..." in byte order) into
// `blob` and writes `source`, which defines shell::embedded_frontend() over
// it. Fails with a text naming what was missing or unwritable.
std::expected<void, std::string> embed_folder(const std::filesystem::path& dist, const std::filesystem::path& source,
                                              const std::filesystem::path& blob);

}  // namespace embed
