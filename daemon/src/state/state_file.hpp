#pragma once
// `state.json`: reading with the legacy migration, setting a corrupt file
// aside, and saving. Reading never lifts a lock the file holds.

#include <expected>
#include <filesystem>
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
// since it was last found to hold this state (or had just been written
// then). A state found held becomes the record.
bool state_saved(const std::filesystem::path& file, const EnforcementState& state);
bool state_saved(const EnforcementState& state);

// Whether the service's record says the file holds this state: its last
// write or read of the file (load_state, save_state, state_saved), unless
// recheck_state_record found the file changed since. Memory only, no
// system call: in doubt (no record) the answer is no.
bool state_saved_as_recorded(const std::filesystem::path& file, const EnforcementState& state);
bool state_saved_as_recorded(const EnforcementState& state);

// Looks at the recorded file (its stamp, its text when the stamp changed or
// was young) and drops the record when the file no longer holds its state.
void recheck_state_record();

// Creates the data directory when needed and replaces the file whole.
std::expected<void, std::string> save_state(const std::filesystem::path& file, const EnforcementState& state);
std::expected<void, std::string> save_state(const EnforcementState& state);

}  // namespace vb
