/*
 * Keeps the sessions found flat for one document version under a single mutex; recording under a
 * different version, higher or lower, first drops what was recorded before.
 */
#include "flatten/broker_checks.hpp"

namespace vb {

bool CloudFlatConfirmations::confirmed(std::int64_t version, const std::string& session_key) {
    std::lock_guard hold(mutex_);
    return version == version_ && flat_.contains(session_key);
}

void CloudFlatConfirmations::record(std::int64_t version, const std::string& session_key, bool flat) {
    std::lock_guard hold(mutex_);
    if (version != version_) {
        version_ = version;
        flat_.clear();
    }
    if (flat) flat_.insert(session_key);
    else flat_.erase(session_key);
}

}  // namespace vb
