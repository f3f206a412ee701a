#include "cloud_lock/lock_poll_task.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/core.h>

#include "cloud_auth/accepted_accounts_file.hpp"
#include "cloud_auth/cloud_cycle_calls.hpp"
#include "cloud_lock/cloud_intervals.hpp"
#include "cloud_lock/heartbeat.hpp"
#include "cloud_lock/journal_upload.hpp"
#include "cloud_lock/lock_apply.hpp"
#include "cloud_lock/lock_fetch.hpp"
#include "layers/own_locks.hpp"
#include "runtime/runtime.hpp"
#include "state/device_identity.hpp"

namespace vb {
namespace {

using SystemInstant = std::chrono::system_clock::time_point;

// What the poll keeps of one account from one cycle to the next.
struct AccountPoll {
    SystemInstant last_poll{};
    LastLocked last_locked = LastLocked::unknown;
};

// What the poll keeps from one cycle to the next; it survives sign-outs.
struct PollMemory {
    // By user id, for the accounts polled since their acceptance.
    std::map<std::string, AccountPoll> accounts;
    SystemInstant last_heartbeat{};
    SystemInstant last_journal{};
    std::optional<std::string> last_journal_payload;
};

// Intervals run on the system clock; a clock set back counts as elapsed.
bool due(SystemInstant last, std::chrono::milliseconds interval) {
    const SystemInstant now = std::chrono::system_clock::now();
    return now < last || now - last >= interval;
}

asio::awaitable<void> start_journal_upload(const DaemonContext& context, const CloudClientHandle& client,
                                           const CloudSignIn& sign_in, PollMemory& memory) {
    std::vector<TripJournal> journal;
    {
        auto guard = co_await context.feeds->mutex.lock();
        journal = collect_trip_journal(context.feeds->value, sign_in.user_id);
    }
    if (journal.empty()) co_return;
    std::string payload = trip_journal_text(journal);
    if (memory.last_journal_payload == payload && !due(memory.last_journal, journal_interval())) co_return;
    // Recorded before the outcome is known: a failed upload goes again only
    // when the journal changes or the interval has passed.
    memory.last_journal = std::chrono::system_clock::now();
    memory.last_journal_payload = std::move(payload);
    const auto executor = co_await asio::this_coro::executor;
    asio::co_spawn(executor, journal_upload_task(sign_in.base, sign_in.jwt, std::move(journal), client), asio::detached);
}

// The cloud has accepted the sign-in: the id it names becomes the
// installation's, unless a lock of another device in the document names it.
// Either way the rest of the cycle carries the id the installation has.
asio::awaitable<void> keep_accepted_device_id(const DaemonContext& context, const CloudLock& document,
                                              CloudSignIn& sign_in) {
    if (!sign_in.device_id_to_keep) co_return;
    const std::string named = *std::exchange(sign_in.device_id_to_keep, std::nullopt);
    bool other = false;
    {
        auto slot = co_await context.state->read();
        other = other_device_names(*slot, document, named, sign_in.user_id, clock_now());
    }
    InstallationDevice& device = *context.device;
    if (other) {
        if (device.first_other_claim()) {
            fmt::print(stderr, "[cloud_lock] device id {} is another device's in the lock document; not kept\n", named);
        }
    } else if (!device.named_by_app()) {
        device.take_app_id(co_await run_blocking([&named] { return keep_app_device_id(named); }));
    }
    sign_in.device_id = device.id();
}

// What the cloud made of a cycle's sign-in.
enum class Answer { accepted, refused, unreached, not_asked };

// Only a poll the cloud answered counts as the cycle's poll: one made with a
// sign-in it refused leaves the poll of the sign-in in force due.
asio::awaitable<Answer> poll_lock(const DaemonContext& context, const CloudClientHandle& client, CloudSignIn& sign_in,
                                  AccountPoll& account) {
    auto document = co_await run_blocking([&] { return fetch_cloud_lock(*client, sign_in.base, sign_in.jwt); });
    if (!document) {
        fmt::print(stderr, "[cloud_lock] poll failed (retaining last lock state): {}\n", document.error());
        co_return sign_in_refused(document.error()) ? Answer::refused : Answer::unreached;
    }
    account.last_poll = std::chrono::system_clock::now();
    co_await keep_accepted_device_id(context, *document, sign_in);
    const auto relay = co_await apply_lock_document(context, *document, sign_in, LockApplyMode::poll, account.last_locked);
    if (!relay) co_return Answer::accepted;
    const auto executor = co_await asio::this_coro::executor;
    asio::co_spawn(executor, relay_retry_task(sign_in.base, sign_in.jwt, *relay, sign_in.device_id), asio::detached);
    co_return Answer::accepted;
}

// A cycle that a sign-in called polls and beats whenever it comes, unless the
// cloud refuses the sign-in; a timed one of the sign-in in force uploads the
// journal and polls and beats what is due; one of another accepted account
// only polls when due, for its account's locks.
enum class Cycle { called, in_force, watched };

asio::awaitable<Answer> run_cycle(const DaemonContext& context, const CloudClientHandle& client, CloudSignIn sign_in,
                                  PollMemory& memory, Cycle cycle) {
    const bool called = cycle == Cycle::called;
    if (cycle != Cycle::watched) co_await start_journal_upload(context, client, sign_in, memory);
    AccountPoll& account = memory.accounts[sign_in.user_id.value_or(std::string())];
    Answer answer = Answer::not_asked;
    if (called || due(account.last_poll, cloud_cycle_interval())) {
        answer = co_await poll_lock(context, client, sign_in, account);
    }
    if (answer == Answer::refused || cycle == Cycle::watched) co_return answer;
    if (!called && !due(memory.last_heartbeat, cloud_cycle_interval())) co_return answer;
    // Only a heartbeat the cloud took counts; a failed one is due again.
    const bool sent = co_await send_heartbeat(context, *client, sign_in);
    if (sent) memory.last_heartbeat = std::chrono::system_clock::now();
    co_return answer;
}

// The cloud's answer decides what is accepted: an accepted call's account is
// watched and in force, a refused token is dropped for good, and a call that
// did not reach the cloud waits for the next cycle. True when the accepted
// accounts changed.
bool take_called_answer(CloudCycleCalls& cycles, const CycleCall& call, Answer answer) {
    if (answer == Answer::accepted) return cycles.accepted(call);
    if (answer == Answer::refused) return cycles.refused(call.auth);
    return false;
}

bool take_timed_answer(CloudCycleCalls& cycles, const CloudAuth& auth, Answer answer) {
    if (answer == Answer::accepted) return cycles.accepted(auth);
    if (answer == Answer::refused) return cycles.refused(auth);
    return false;
}

// Only the accepted accounts' polls are remembered from cycle to cycle.
void forget_unwatched(PollMemory& memory, const std::vector<CloudAuth>& watched) {
    std::erase_if(memory.accounts, [&](const auto& entry) {
        return std::ranges::find(watched, entry.first, &CloudAuth::user_id) == watched.end();
    });
}

// Whether the accepted accounts were stored.
asio::awaitable<bool> store_watched(const CloudCycleCalls& cycles) {
    const std::vector<CloudAuth> accounts = cycles.watched();
    auto stored = co_await run_blocking([&accounts] { return store_accepted_accounts(accounts); });
    if (!stored) fmt::print(stderr, "[cloud_lock] accepted accounts not stored: {}\n", stored.error());
    co_return stored.has_value();
}

}  // namespace

asio::awaitable<void> cloud_lock_task(DaemonContext context) {
    const CloudClientHandle client = make_cloud_client();
    PollMemory memory;
    CloudCycleCalls& cycles = *context.cloud_cycles;
    asio::steady_timer spacing(co_await asio::this_coro::executor);
    bool unsaved = false;
    while (true) {
        // Read before the call is taken: a call that comes after it wakes
        // the wait below at once.
        const std::uint64_t seen = cycles.calls().current();
        const auto started = std::chrono::steady_clock::now();
        // A token is tried once a turn: the same sign-in sent by two
        // processes takes the answer the first call got.
        std::map<std::string, Answer> answered;
        bool changed = false;
        for (const CycleCall& call : cycles.waiting()) {
            auto [answer, first] = answered.try_emplace(call.auth.access_token, Answer::not_asked);
            if (first) {
                answer->second =
                    co_await run_cycle(context, client, cloud_sign_in_for(call.auth, context), memory, Cycle::called);
            }
            changed |= take_called_answer(cycles, call, answer->second);
        }
        // The sign-in in force polls when its poll is due, whatever the
        // calls brought.
        if (const auto auth = cloud_auth_in_force(context); auth && !answered.contains(auth->access_token)) {
            const Answer answer = co_await run_cycle(context, client, cloud_sign_in_for(*auth, context), memory, Cycle::in_force);
            answered.emplace(auth->access_token, answer);
            changed |= take_timed_answer(cycles, *auth, answer);
        }
        // So does every other account accepted here, signed in or not: no
        // later sign-in hides its locks.
        for (const CloudAuth& auth : cycles.watched()) {
            if (answered.contains(auth.access_token)) continue;
            const Answer answer = co_await run_cycle(context, client, cloud_sign_in_for(auth, context), memory, Cycle::watched);
            if (answer == Answer::refused) changed |= cycles.refused(auth);
        }
        forget_unwatched(memory, cycles.watched());
        // A store that failed is tried again every cycle until it is saved.
        if (changed || unsaved) unsaved = !co_await store_watched(cycles);
        // A full interval after the work, so that the next timed cycle finds
        // its poll and heartbeat due.
        const auto next_timed = std::chrono::steady_clock::now() + cloud_cycle_interval();
        const bool called = co_await cycles.calls().wait_change_until(seen, next_timed);
        if (!called) continue;
        // Calls in quick succession wait for the spacing, and those made
        // meanwhile collapse into one cycle.
        spacing.expires_at(started + called_cycle_spacing());
        co_await spacing.async_wait(asio::use_awaitable);
    }
}

}  // namespace vb
