#pragma once
// The machine's hosts file: where it is and how it is replaced.

#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace pal {

// The system hosts file: on Linux $VELBROOK_HOSTS_FILE when set, which every
// test sets, else /etc/hosts; on Windows the one under the system folder,
// which test builds replace with %VELBROOK_HOSTS_FILE% when set.
std::filesystem::path hosts_file_path();

// Replaces the hosts file's content whole, at the file its path resolves to
// (a link at the path keeps pointing at it) and with the file's own mode. The
// new content goes to a sibling file that is flushed and renamed over the old
// one, so a crash never leaves a truncated file; only where the rename is
// refused (a file mounted over, a folder the service may not write) is the
// file rewritten in place.
std::expected<void, std::error_code> replace_hosts_file(std::string_view bytes);

}  // namespace pal
