/*
 * Asks the broker about many stored sessions in parallel and reduces the answers to whether a lock
 * may go ahead. `read_exposures` starts a detached thread per selected session, each running
 * `pre_block_flatten`, and collects what they put into a shared table before the deadline. The
 * confirm functions build on it and differ in which sessions they select and what they write down.
 * They answer false only for `Exposure::open`.
 */
#include "flatten/flat_gates.hpp"

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include <fmt/core.h>

#include "eventlog/event_log.hpp"
#include "flatten/pre_block_flatten.hpp"
#include "state/broker_group.hpp"
#include "state/broker_lock_file.hpp"
#include "state/session_store.hpp"

namespace vb {
namespace {

// Shared with the threads asking the broker: one that answers after the
// deadline writes into a table nobody reads any more.
struct Answers {
    // Guards both the table and the count below.
    std::mutex mutex;
    std::condition_variable changed;
    // One slot per session, in the order of the caller's list; an empty slot means no answer so
    // far.
    std::vector<std::optional<Exposure>> exposures;
    // Threads still to report; the waiting gate wakes early once this reaches 0.
    std::size_t outstanding = 0;
};

void ask_in_background(const std::shared_ptr<Answers>& answers, std::size_t index, std::string key, Auth auth,
                       bool close_consent, std::shared_ptr<BrokerChecks> checks) {
    try {
        // The thread is detached and may outlive the gate's call, so it captures no reference:
        // strings and credentials are its own, and the shared pointers keep the table and the
        // checks alive until it ends.
        std::thread([answers, index, key = std::move(key), auth = std::move(auth), close_consent, checks = std::move(checks)] {
            // The broker is asked before the mutex is taken, so a slow session does not keep the
            // others from reporting.
            const Exposure exposure = pre_block_flatten(key, auth, close_consent, *checks);
            std::lock_guard hold(answers->mutex);
            answers->exposures[index] = exposure;
            --answers->outstanding;
            answers->changed.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        // The count must drop here too, or the gate would wait out its whole limit for a thread
        // that never started.
        std::lock_guard hold(answers->mutex);
        --answers->outstanding;  // no thread: the session stays unreadable
    }
}

}  // namespace

std::vector<SessionExposure> read_exposures(const std::function<bool(const std::string&, const std::string&)>& wanted,
                                            bool close_consent, const std::shared_ptr<BrokerChecks>& checks) {
    std::vector<SessionExposure> sessions;
    std::vector<Auth> auths;
    for (auto& [key, stored] : list_sessions()) {
        std::string group = auth_group(stored.auth);
        if (!wanted(key, group)) continue;
        sessions.push_back(SessionExposure{key, std::move(group)});
        // `auths[i]` belongs to `sessions[i]`. The credentials move on into the threads and are
        // not part of what the caller gets back.
        auths.push_back(std::move(stored.auth));
    }
    if (sessions.empty()) return sessions;

    auto answers = std::make_shared<Answers>();
    answers->exposures.resize(sessions.size());
    // Slots and count must be set before the first thread starts: a quick one would otherwise
    // write outside the table or take the unsigned count below 0.
    answers->outstanding = sessions.size();
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        ask_in_background(answers, i, sessions[i].key, std::move(auths[i]), close_consent, checks);
    }
    std::unique_lock hold(answers->mutex);
    // Ends when all have reported or the limit runs out. If two of three sessions answer after 1 s
    // and 3 s and the third hangs, the gate goes on after 8 s with two answers and the third
    // unreadable. The mutex is held again from here to the return, so a late answer cannot change
    // the table while it is read.
    answers->changed.wait_for(hold, exposure_answer_limit, [&] { return answers->outstanding == 0; });
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        if (answers->exposures[i]) {
            sessions[i].exposure = *answers->exposures[i];
        } else {
            fmt::print(stderr, "[flatten] {}: no exposure answer within {}s; the lock goes ahead\n", sessions[i].key,
                       exposure_answer_limit.count());
        }
    }
    return sessions;
}

bool confirm_siblings_flat(const std::string& group, const std::string& session_key, bool close_consent,
                           const std::shared_ptr<BrokerChecks>& checks) {
    bool all_flat = true;
    const auto siblings = read_exposures(
        [&](const std::string& key, const std::string& of) { return key != session_key && of == group; }, close_consent, checks);
    for (const SessionExposure& sibling : siblings) {
        // The loop goes on after the first open sibling, so that each one gets its own event.
        if (sibling.exposure != Exposure::open) continue;
        all_flat = false;
        log_event("flatten", fmt::format("{}: sibling {} not confirmed flat; breach remains pending", group, sibling.key));
    }
    return all_flat;
}

bool confirm_flat_for_cloud_lock(const CloudGateRun& run, bool close_consent, const std::shared_ptr<BrokerChecks>& checks) {
    // Needs all three: quiet at the poller, confirmed under this very version, and still recorded
    // flat. After a version change `confirmed` answers false, so each session is asked at least
    // once for the new document.
    const auto settled = [&](const std::string& key) {
        return run.quiet_sessions.contains(key) && checks->cloud_flat.confirmed(run.version, key) && flatten_verified(key);
    };
    const auto sessions = read_exposures(
        [&](const std::string& key, const std::string& group) { return is_tradovate_group(group) && !settled(key); },
        close_consent, checks);
    // Findings are kept per group, so one open session marks its group as pending however many
    // others are flat. A group whose sessions were all settled is in neither set, and its finding
    // is left as it is.
    std::set<std::string> read_groups;
    std::set<std::string> open_groups;
    for (const SessionExposure& session : sessions) {
        // An unreadable session does not hold the lock back, but it loses its earlier confirmation
        // and is asked again on the next run.
        checks->cloud_flat.record(run.version, session.key, session.exposure == Exposure::flat);
        read_groups.insert(session.group);
        if (session.exposure == Exposure::open) open_groups.insert(session.group);
    }
    for (const std::string& group : read_groups) {
        if (open_groups.contains(group)) {
            checks->findings.write("flatten", group, fmt::format("{}: cloud lock pending because exposure is not confirmed flat", group));
        } else {
            checks->findings.clear("flatten", group);
        }
    }
    return open_groups.empty();
}

bool confirm_group_flat(const std::string& group, bool close_consent, const std::shared_ptr<BrokerChecks>& checks) {
    const auto sessions =
        read_exposures([&](const std::string&, const std::string& of) { return of == group; }, close_consent, checks);
    // Returning at the first open session saves no time, as all answers are already in or given up
    // by now.
    for (const SessionExposure& session : sessions) {
        if (session.exposure == Exposure::open) return false;
    }
    return true;
}

}  // namespace vb
