#pragma once
// `state.json`: reading with the legacy migration, setting a corrupt file
// aside, and saving. Reading never lifts a lock the file holds.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "clock/trading_clock.hpp"
#include "state/enforcement_state.hpp"

namespace vb {

// `state.json` in the given data folder, or in this run's data folder.
std::filesystem::path state_file_path(const std::filesystem::path& data_dir);
std::filesystem::path state_file_path();

enum class StateFileStatus {
    loaded,      // parsed (also an empty object)
    missing,     // no file: the default state
    unreadable,  // there, but not readable or not UTF-8: the default state
    corrupt,     // read but failed to parse: the default state
};

struct StateFileRead {
    StateFileStatus status = StateFileStatus::missing;
    EnforcementState state;
    std::string parse_error;  // the reader's text when corrupt
};

// Reads and migrates in memory only: logs nothing, writes nothing.
// The lock checks of the command line use this beside a running service.
StateFileRead read_state_file(const std::filesystem::path& file, UnixSeconds now);

// The service's load: a corrupt file is logged and set aside as
// `state.corrupt`. Never fails.
EnforcementState load_state(const std::filesystem::path& file, UnixSeconds now);
EnforcementState load_state();

// The state as `state.json` holds it: indented, no final newline.
std::string state_file_text(const EnforcementState& state);

// Whether `state.json` holds exactly this state; a missing file holds the
// default state. The file is read only when its size or write time changed
// since it was last found to hold this state (or had just been written then).
bool state_saved(const std::filesystem::path& file, const EnforcementState& state);
bool state_saved(const EnforcementState& state);

// The answer of state_saved when the file's stamp alone gives it (the file
// missing or unreadable, or its stamp kept for this state), reading only the
// file's size and write time; none when only reading the file can tell.
std::optional<bool> state_saved_by_stamp(const std::filesystem::path& file, const EnforcementState& state);

// Creates the data directory when needed and replaces the file whole.
std::expected<void, std::string> save_state(const std::filesystem::path& file, const EnforcementState& state);
std::expected<void, std::string> save_state(const EnforcementState& state);

}  // namespace vb
