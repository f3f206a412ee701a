/*
 * Turns a base64 report into a file under Downloads. save_report_export checks the name, the type,
 * the size and the content before it touches the disk, so a refused request leaves no folder or
 * file behind. It then picks a free name through numbered_report_name and report_candidate_path,
 * and hands the bytes over with a temporary path and that target. No state is kept between calls;
 * what is already in the folder decides the number.
 */
#include "reports/report_export.hpp"

#include <unistd.h>

#include <chrono>

#include "pal/downloads_dir.hpp"
#include "pal/new_file.hpp"
#include "text/base64.hpp"

namespace fs = std::filesystem;

namespace shell {
namespace {

constexpr std::string_view report_prefix = "VBK_Protection_";
constexpr std::size_t max_report_bytes = 20'971'520;
// 20,971,520 / 3 rounds up to 6,990,507 groups, times 4 characters is 27,962,028. It must change
// together with max_report_bytes.
constexpr std::size_t max_base64_chars = 27'962'028;  // 4 * ceil(max_report_bytes / 3)
constexpr int max_report_number = 999;
constexpr std::string_view png_signature = "\x89PNG\r\n\x1A\n";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Types are compared exactly, so one with parameters or capitals is unsupported. The result is
// also the only extension the filename may carry.
std::optional<std::string_view> expected_extension(std::string_view mime_type) {
    if (mime_type == "application/pdf") return "pdf";
    if (mime_type == "image/png") return "png";
    return std::nullopt;
}

// The link itself is examined, not what it points to, so a dangling link still occupies its name.
// A lookup that fails counts as free.
bool entry_exists(const fs::path& path) {
    std::error_code ec;
    const auto status = fs::symlink_status(path, ec);
    return !ec && fs::exists(status);
}

// ".vbk-report-{pid}-{nanoseconds since 1970}.tmp", unique to this save.
fs::path temporary_report_path(const fs::path& folder) {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    // A clock set before 1970 gives a negative count, which would wrap to a huge unsigned number;
    // it becomes 0 instead.
    const std::uint64_t stamp = nanos > 0 ? static_cast<std::uint64_t>(nanos) : 0;
    return folder / (".vbk-report-" + std::to_string(::getpid()) + "-" + std::to_string(stamp) + ".tmp");
}

// Reduces the error code to its text. Removing the temporary file after a failure is left to the
// caller.
std::expected<void, std::string> persist_report_file(const fs::path& temporary, std::string_view bytes,
                                                     const fs::path& target) {
    if (auto written = pal::write_new_file_no_replace(temporary, bytes, target); !written) {
        return std::unexpected(written.error().message());
    }
    return {};
}

}  // namespace

std::optional<std::string_view> report_filename_extension(std::string_view filename) {
    if (filename.size() < 15 || !filename.starts_with(report_prefix)) return std::nullopt;
    const std::string_view rest = filename.substr(report_prefix.size());
    // With the first full stop at index 7, rest has at least 8 characters, so the indexing below
    // and substr(8) stay in range. For "VBK_Protection_2024-05.pdf" rest is "2024-05.pdf" and the
    // result is "pdf", a view into the caller's filename.
    if (rest.find('.') != 7) return std::nullopt;
    if (!is_digit(rest[0]) || !is_digit(rest[1]) || !is_digit(rest[2]) || !is_digit(rest[3]) || rest[4] != '-' ||
        !is_digit(rest[5]) || !is_digit(rest[6])) {
        return std::nullopt;
    }
    const int month = (rest[5] - '0') * 10 + (rest[6] - '0');
    if (month < 1 || month > 12) return std::nullopt;
    return rest.substr(8);
}

bool report_content_matches(std::string_view mime_type, std::string_view bytes) {
    if (mime_type == "application/pdf") {
        // One line ending after the end marker is tolerated, not two. The two-character form is
        // tested first, since removing just "\n" would leave a "\r" that fails the comparison.
        if (bytes.ends_with("\r\n")) {
            bytes.remove_suffix(2);
        } else if (bytes.ends_with('\n')) {
            bytes.remove_suffix(1);
        }
        return bytes.size() >= 5 && bytes.starts_with("%PDF-") && bytes.ends_with("%%EOF");
    }
    if (mime_type == "image/png") return bytes.starts_with(png_signature);
    return false;
}

// This only looks; it does not reserve the name, which may be taken before the file is written.
std::optional<fs::path> report_candidate_path(const fs::path& folder, std::string_view stem, std::string_view extension,
                                              int number) {
    fs::path candidate =
        folder / (std::string(stem) + " (" + std::to_string(number) + ")." + std::string(extension));
    if (entry_exists(candidate)) return std::nullopt;
    return candidate;
}

std::expected<fs::path, std::string> numbered_report_name(const fs::path& folder, std::string_view filename) {
    const fs::path plain = folder / std::string(filename);
    if (!entry_exists(plain)) return plain;
    const std::string_view extension = report_filename_extension(filename).value_or("");
    // Cuts off the extension and its full stop, so filename must already have the accepted form.
    // "VBK_Protection_2024-05.pdf" has 26 characters; less 3 and 1 leaves the 22 of
    // "VBK_Protection_2024-05", and the first candidate ends in " (1).pdf".
    const std::string_view stem = filename.substr(0, filename.size() - extension.size() - 1);
    for (int n = 1; n <= max_report_number; ++n) {
        if (auto candidate = report_candidate_path(folder, stem, extension, n)) return *candidate;
    }
    return std::unexpected("too many report exports already exist");
}

std::expected<std::string, std::string> save_report_export(std::string_view filename, std::string_view mime_type,
                                                           std::string_view base64) {
    const auto downloads = pal::downloads_dir();
    if (!downloads) return std::unexpected("unknown path");
    const auto extension = report_filename_extension(filename);
    if (!extension) return std::unexpected("invalid report filename");
    const auto wanted = expected_extension(mime_type);
    if (!wanted) return std::unexpected("unsupported report file type");
    // report_filename_extension lets anything follow the full stop. This equality limits it to
    // "pdf" or "png", so no path separator can reach the join with the folder.
    if (*extension != *wanted) return std::unexpected("report filename does not match file type");
    // Checking the length of the text first avoids decoding oversized input.
    if (base64.empty() || base64.size() > max_base64_chars) return std::unexpected("report file size is invalid");
    const auto bytes = text::decode_base64(base64);
    if (!bytes) return std::unexpected("report data is not valid base64");
    // The size is checked again because the longest text allowed can decode to 6,990,507 * 3 =
    // 20,971,521 bytes, one over the limit.
    if (bytes->empty() || bytes->size() > max_report_bytes || !report_content_matches(mime_type, *bytes)) {
        return std::unexpected("report data does not match file type");
    }

    const fs::path folder = *downloads / "Velbrook";
    std::error_code ec;
    // A folder that already exists is not an error here.
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(ec.message());
    auto target = numbered_report_name(folder, filename);
    if (!target) return std::unexpected(target.error());
    const fs::path temporary = temporary_report_path(folder);
    if (auto persisted = persist_report_file(temporary, *bytes, *target); !persisted) {
        // The outcome of this removal is ignored, so the caller gets the error of the write
        // itself.
        fs::remove(temporary, ec);
        return std::unexpected(persisted.error());
    }
    // Only the name is returned, without the folder; it differs from filename when a number was
    // added.
    return target->filename().string();
}

}  // namespace shell
