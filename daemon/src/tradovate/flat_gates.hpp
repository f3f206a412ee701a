#pragma once
// Whether the other broker sessions a lock would cut off are flat, asked at
// the broker for every stored session concerned (one after another). A
// session not confirmed flat writes a "flatten" event. Blocks; run it off the
// async runtime.

#include <string>

namespace vb {

// Every stored session of `group` other than `session_key` is confirmed flat
// (also when there is none).
bool confirm_siblings_flat(const std::string& group, const std::string& session_key, bool close_consent);

// Every stored session of a Tradovate group is confirmed flat (also when
// there is none).
bool confirm_flat_for_cloud_lock(bool close_consent);

}  // namespace vb
