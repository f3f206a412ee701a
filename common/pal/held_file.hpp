#pragma once
// A file held open so that what is read from it now is what a program started
// from it later runs: nothing can be put in its place between the two.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <system_error>

namespace pal {

class HeldFile {
public:
    // Holds the file at `path` itself; a link there is refused
    // (std::errc::too_many_symbolic_link_levels), never followed. On Windows
    // it is opened sharing reading alone: while it is held no one can write,
    // rename or delete it, and a file someone holds open for writing cannot
    // be held (std::errc::device_or_resource_busy); the folder it is in is
    // held too, so that it can be neither renamed nor deleted. Linux keeps no
    // such hold.
    static std::expected<HeldFile, std::error_code> hold(const std::filesystem::path& path);
    HeldFile(HeldFile&&) noexcept;
    HeldFile& operator=(HeldFile&&) noexcept;
    ~HeldFile();

    // Reads the file from its start, piece by piece, until `take` returns
    // false or the file ends.
    std::expected<void, std::error_code> read(const std::function<bool(std::string_view)>& take) const;

private:
    struct Open;
    explicit HeldFile(std::unique_ptr<Open> open);
    std::unique_ptr<Open> open_;
};

}  // namespace pal
