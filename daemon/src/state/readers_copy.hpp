#pragma once
// The copies of the service's lock records that users' programs read. The
// records themselves (`state.json`, `cooldowns.json`, `clock.json`) are the
// service's alone, so that no user can hold one open and keep it from being
// replaced; `--lock-status` run by a user reads these copies instead, in the
// data folder's `public` folder, under the records' names. A copy is
// written after its record and never in its way: a failed write (a user's
// program holding the copy open) leaves the record saved and is tried again
// at the next refresh.

#include <array>
#include <filesystem>

namespace vb {

// The `public` folder beside the records in `data_dir`.
std::filesystem::path readers_folder(const std::filesystem::path& data_dir);

// The lock records of `data_dir` that have copies there.
std::array<std::filesystem::path, 3> published_records(const std::filesystem::path& data_dir);

// Copies `record` (a file directly in its data folder) to the readers'
// folder when the copy differs, making the folder when it is missing. A
// failure is logged when it begins and when it ends, never returned.
void publish_readers_copy(const std::filesystem::path& record);

// Publishes each of the lock records that `data_dir` holds.
void refresh_readers_copies(const std::filesystem::path& data_dir);

}  // namespace vb
