#pragma once
// This service's own device identity: the id it relays its locks under and
// tells its own locks apart by when they come back in a lock document. Made
// at the first start and kept in `device_id` in the data folder; a caller's
// claim of a device id is never taken for it.

#include <filesystem>
#include <string>
#include <string_view>

namespace vb {

std::filesystem::path device_identity_path();

// 32 lowercase hexadecimal characters.
bool valid_device_identity(std::string_view text);

// The identity kept in the data folder (a plain file, never read through a
// link), made there when none is kept yet (created exclusively). Anything else
// at its path (a link, a file holding no identity) is replaced whole by a new
// identity. When no file can be written, a new identity serves this run only.
std::string load_device_identity();

}  // namespace vb
