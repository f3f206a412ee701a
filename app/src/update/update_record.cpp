#include "update/update_record.hpp"

#include <chrono>
#include <fstream>
#include <sstream>
#include <system_error>
#include <variant>

#include "text/unicode.hpp"

namespace fs = std::filesystem;

namespace shell::update {
namespace {

std::uint64_t seconds_since_1970() {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// The record at `path`: none when there is no file; an error when it cannot
// be read or is no record.
std::expected<std::optional<UpdateRecord>, std::monostate> stored_record(const fs::path& path) {
    std::error_code error;
    if (fs::symlink_status(path, error).type() == fs::file_type::not_found) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::unexpected(std::monostate{});
    std::stringstream bytes;
    bytes << in.rdbuf();
    auto record = json::from_text<UpdateRecord>(bytes.str());
    if (!record) return std::unexpected(std::monostate{});
    return std::move(*record);
}

}  // namespace

std::string clean_technical_detail(std::string_view detail) {
    // Failure texts are built from UTF-8 pieces; bytes that are not decode as
    // replacement characters rather than being cut mid-sequence.
    const std::string valid = text::lossy_utf8(detail);
    std::string cleaned;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < valid.size() && chars < max_detail_chars; ++chars) {
        const auto lead = static_cast<unsigned char>(valid[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t code_point = lead < 0x80 ? lead : lead & (0x3F >> (length - 1));
        for (std::size_t k = 1; k < length; ++k) code_point = (code_point << 6) | (valid[i + k] & 0x3F);
        if (is_control(code_point)) {
            cleaned += ' ';
        } else {
            cleaned.append(valid, i, length);
        }
        i += length;
    }
    return cleaned;
}

std::expected<void, std::string> write_update_record(const fs::path& path, UpdateState state,
                                                     std::string_view current_version,
                                                     std::optional<std::string_view> technical_detail) {
    std::error_code error;
    if (path.has_parent_path()) {
        fs::create_directories(path.parent_path(), error);
        if (error) return std::unexpected(error.message());
    }
    UpdateRecord record{state, std::string(current_version), seconds_since_1970(), std::nullopt};
    if (technical_detail) record.technical_detail = clean_technical_detail(*technical_detail);
    const std::string bytes = json::to_text(record, json::Layout::indented);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out || !out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !out.flush()) {
        return std::unexpected("cannot write " + path.string());
    }
    return {};
}

bool record_tells_of_failure(const fs::path& path) {
    const auto record = stored_record(path);
    return !record || (*record && (*record)->state == UpdateState::failed);
}

std::optional<std::string> recorded_refusal(const fs::path& path) {
    const auto record = stored_record(path);
    if (!record || !*record || (*record)->state != UpdateState::refused) return std::nullopt;
    return (*record)->technical_detail;
}

}  // namespace shell::update
