#pragma once
// Whether a folder may take the programs that an administrator installs and
// each update runs again as one: standard users must not be able to change
// what is there, or swap the folder for another.

#include <filesystem>
#include <optional>
#include <string>

namespace pal::windows {

// Why `folder` cannot be the program folder, as a sentence naming the folder
// at fault; nothing when it can. Every folder on its path that exists is
// read without following a link, once the folder as written has been found
// to be one Windows reads as written (a full path, with backslashes, no
// quotation mark, no name ending in a blank or a dot): the folder itself (or, when it is yet to be
// made, the nearest one above it) must be trusted and hand down no right to
// change what it will hold; each folder further up must let no one else
// delete, rename or replace what it holds. A path on a drive that is not a
// fixed local one, a link on the path, or a folder that cannot be read is
// refused.
std::optional<std::string> program_folder_refusal(const std::filesystem::path& folder);

}  // namespace pal::windows
