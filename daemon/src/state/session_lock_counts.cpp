#include "state/session_lock_counts.hpp"

#include <atomic>
#include <cstdint>

#include "state/broker_group.hpp"
#include "state/session_store.hpp"

namespace vb {
namespace {

// The counts and the two records they were worked out from. Holding the
// records keeps their addresses from being reused, so an unchanged address
// means an unchanged record.
struct Counted {
    std::shared_ptr<const StoredBrokers> brokers;
    std::shared_ptr<const KnownBrokerLocks> locks;
    std::shared_ptr<const GroupSessionCounts> counts;
};
std::atomic<std::shared_ptr<const Counted>> last_counted;

std::shared_ptr<const GroupSessionCounts> count_sessions(const StoredBrokers& brokers, const KnownBrokerLocks& locks) {
    auto counts = std::make_shared<GroupSessionCounts>();
    for (const auto& [key, broker] : brokers) {
        const auto lock = locks.find(key);
        if (lock == locks.end()) return nullptr;
        (*counts)[broker_group_key(broker.broker, broker.demo)].add(lock->second);
    }
    return counts;
}

// The tally of the records as they are now, worked out again only when one
// of them changed since the last one.
std::shared_ptr<const GroupSessionCounts> tally(const std::filesystem::path& dir) {
    auto brokers = stored_brokers(dir);
    auto locks = known_broker_locks(dir);
    if (!brokers || !locks) return nullptr;
    if (const auto last = last_counted.load(); last && last->brokers == brokers && last->locks == locks) {
        return last->counts;
    }
    auto counts = count_sessions(*brokers, *locks);
    // Two statuses may count at once; either's result is right for its records.
    last_counted.store(std::make_shared<const Counted>(Counted{std::move(brokers), std::move(locks), counts}));
    return counts;
}

}  // namespace

std::shared_ptr<const GroupSessionCounts> known_session_counts(const std::filesystem::path& dir) {
    // Each thread keeps the tally it last took, with the records' change
    // counts then: while they stand, a status reads two counters that nobody
    // writes, instead of taking turns at the shared records' locks.
    struct Taken {
        std::uint64_t brokers_version = 0;
        std::uint64_t locks_version = 0;
        std::filesystem::path::string_type dir;
        std::shared_ptr<const GroupSessionCounts> counts;
        bool valid = false;
    };
    thread_local Taken taken;
    const std::uint64_t brokers_version = stored_brokers_version();
    const std::uint64_t locks_version = known_broker_locks_version();
    if (taken.valid && taken.brokers_version == brokers_version && taken.locks_version == locks_version &&
        taken.dir == dir.native()) {
        return taken.counts;
    }
    taken = Taken{brokers_version, locks_version, dir.native(), tally(dir), true};
    return taken.counts;
}

}  // namespace vb
