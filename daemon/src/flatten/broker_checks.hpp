#pragma once
// What the broker checks of locks keep between runs, shared by every caller:
// the sessions' live tokens and sign-in pacing, the findings already written
// down, and which sessions were confirmed flat for the cloud lock document.

#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "eventlog/finding_rows.hpp"
#include "flatten/session_tokens.hpp"

namespace vb {

// The sessions confirmed flat for one cloud lock document version; a new
// version starts afresh.
class CloudFlatConfirmations {
public:
    bool confirmed(std::int64_t version, const std::string& session_key);
    void record(std::int64_t version, const std::string& session_key, bool flat);

private:
    std::mutex mutex_;
    std::int64_t version_ = 0;
    std::set<std::string> flat_;
};

struct BrokerChecks {
    SessionTokens tokens;
    FindingRows findings;
    CloudFlatConfirmations cloud_flat;
};

}  // namespace vb
