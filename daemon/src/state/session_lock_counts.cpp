#include "state/session_lock_counts.hpp"

#include <atomic>
#include <cstdint>

#include "state/broker_group.hpp"
#include "state/session_store.hpp"

namespace vb {
namespace {

// A tally and the records' change counts and folder it was taken at. The
// counts are read before the records, so a tally is never older than they say.
struct Tally {
    std::uint64_t brokers_version = 0;
    std::uint64_t locks_version = 0;
    std::filesystem::path::string_type dir;
    std::shared_ptr<const GroupSessionCounts> counts;

    bool taken_at(std::uint64_t brokers, std::uint64_t locks, const std::filesystem::path& folder) const {
        return brokers_version == brokers && locks_version == locks && dir == folder.native();
    }
};
// The last tally taken by any thread, so that a change is counted once.
std::atomic<std::shared_ptr<const Tally>> last_tally;

std::shared_ptr<const GroupSessionCounts> count_sessions(const std::filesystem::path& dir) {
    const auto brokers = stored_brokers(dir);
    const auto locks = known_broker_locks(dir);
    if (!brokers || !locks) return nullptr;
    auto counts = std::make_shared<GroupSessionCounts>();
    for (const auto& [key, broker] : *brokers) {
        const auto lock = locks->find(key);
        if (lock == locks->end()) return nullptr;
        (*counts)[broker_group_key(broker.broker, broker.demo)].add(lock->second);
    }
    return counts;
}

}  // namespace

std::shared_ptr<const GroupSessionCounts> known_session_counts(const std::filesystem::path& dir) {
    // Each thread keeps the tally it last took: while the change counts
    // stand, a status reads two counters that nobody writes, instead of
    // taking turns at the shared records' locks.
    thread_local std::shared_ptr<const Tally> taken;
    const std::uint64_t brokers_version = stored_brokers_version();
    const std::uint64_t locks_version = known_broker_locks_version();
    if (taken && taken->taken_at(brokers_version, locks_version, dir)) return taken->counts;
    auto last = last_tally.load();
    if (!last || !last->taken_at(brokers_version, locks_version, dir)) {
        last = std::make_shared<const Tally>(Tally{brokers_version, locks_version, dir.native(), count_sessions(dir)});
        // Two threads may count at once; either's tally is right for its counts.
        last_tally.store(last);
    }
    taken = std::move(last);
    return taken->counts;
}

}  // namespace vb
