#pragma once
// Saving the monthly protection report (PDF or PNG) into the product's folder
// of the user's Downloads, never over an earlier export.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

// Checks the name, type, size and content, stores the file and answers with
// the name it got (the plain name or a numbered one), or one error text.
std::expected<std::string, std::string> save_report_export(std::string_view filename, std::string_view mime_type,
                                                           std::string_view base64);

// The extension of a name of the form VBK_Protection_YYYY-MM.ext (month 01 to
// 12; the extension is everything after the first full stop), or none.
std::optional<std::string_view> report_filename_extension(std::string_view filename);

// Whether the bytes look like a file of that type.
bool report_content_matches(std::string_view mime_type, std::string_view bytes);

// The plain name in `folder` when free, else the first free of
// "stem (1).ext" to "stem (999).ext".
std::expected<std::filesystem::path, std::string> numbered_report_name(const std::filesystem::path& folder,
                                                                      std::string_view filename);

// "stem (n).ext" in `folder` when nothing exists under it, else none.
std::optional<std::filesystem::path> report_candidate_path(const std::filesystem::path& folder, std::string_view stem,
                                                           std::string_view extension, int number);

}  // namespace shell
