#pragma once
// The copies of the service's lock records that users' programs read. The
// records themselves (`state.json`, `cooldowns.json`, `clock.json`) are the
// service's alone, so that no user can hold one open and keep it from being
// replaced; `--lock-status` run by a user reads these copies instead, in the
// data folder's `public` folder, under the records' names. A copy is
// written after its record and never in its way: the record is saved while
// its slot is held, which is what a restart reads, and its copy is written
// once the slot is let go, so no holder waits for it. A failed write (a
// user's program holding the copy open) leaves the record saved and is tried
// again at the next refresh.

#include <array>
#include <filesystem>
#include <string>

namespace vb {

// The `public` folder beside the records in `data_dir`.
std::filesystem::path readers_folder(const std::filesystem::path& data_dir);

// The lock records of `data_dir` that have copies there.
std::array<std::filesystem::path, 3> published_records(const std::filesystem::path& data_dir);

// The copy of `record` (a file directly in its data folder) is owed `text`,
// which was just saved to the record. Memory only: a holder of the record's
// slot says so, and publish_owed_readers_copies writes it later. Of the
// texts owed for one record the newest is written, so the calls must come
// in the order of the saves, as they do from the record's one slot.
void owe_readers_copy(const std::filesystem::path& record, std::string text);

// Writes each copy owed a text, the newest owed, to the readers' folder when
// the copy differs, making the folder when it is missing; returns once
// every copy owed before the call was tried, here or by another writer. A
// failure is logged when it begins and when it ends, never returned; the
// copy is tried again by the next refresh, or the record's next save.
void publish_owed_readers_copies();

// Writes each copy of the lock records that `data_dir` holds again: the
// newest text this run saved to the record, else what the record holds (an
// earlier run's or installation's).
void refresh_readers_copies(const std::filesystem::path& data_dir);

}  // namespace vb
