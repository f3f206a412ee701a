#pragma once
// Folds the follow-ups of manual blocks into passes of one task: a block is
// latched and answered at once, and what it still owes (the relay to the
// cloud and a look at the blocked groups at the broker, each of which may
// wait many seconds) runs after it. Blocks that arrive while a pass runs
// join the next pass, so however many a caller sends, one pass at a time
// waits on the broker and the cloud. Thread-safe.

#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace vb {

class BlockFollowUps {
public:
    // Records a latched block's groups. True when no task is running: the
    // caller starts one.
    bool add(const std::set<std::string>& groups);

    // The groups of the next pass, every block added since the last pass
    // folded in; none when nothing was added, and the task then ends.
    std::optional<std::set<std::string>> next_pass();

    // The task ended without finishing its passes (the runtime stopping):
    // the next block starts a new one.
    void abandon();

private:
    std::mutex mutex_;
    bool running_ = false;
    bool owed_ = false;
    std::set<std::string> groups_;
};

}  // namespace vb
