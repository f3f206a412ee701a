#pragma once
// Starting a downloaded installer the way the desktop opens a program: with
// its window shown, waited for only until it shows it.

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace pal {

// A new empty folder, readable by this user only, to save an installer in.
std::expected<std::filesystem::path, std::string> new_installer_folder();

// Starts `program` with `args`; on Windows returns once it shows a window or
// has ended (at most 30 s): an installer reads its own file by its name after
// it has started, and holds it from before it shows a window, so a hold the
// caller keeps on the file until this returns leaves no moment in which
// another file could take its place. Linux has no
// Windows installer to run: test builds hand the program and its arguments to
// the stand-in named by $VELBROOK_TEST_INSTALLER_LAUNCHER, and every other
// build fails with "installing updates is not available on this platform".
std::expected<void, std::string> start_installer(const std::string& program, const std::vector<std::string>& args);

}  // namespace pal
