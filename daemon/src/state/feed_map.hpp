#pragma once
// The feed registry's entries by session key, with the figures of each
// broker group kept beside them: every change of an entry goes through here,
// so the group ledger always holds what the entries hold, and a poller
// waiting on its entry hears of its removal or replacement.

#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "runtime/change_signal.hpp"
#include "state/feed_entry.hpp"
#include "state/group_ledger.hpp"

namespace vb {

class FeedMap {
public:
    using Entries = std::map<std::string, FeedEntry, std::less<>>;

    FeedMap() = default;
    FeedMap(std::initializer_list<Entries::value_type> entries);

    Entries::const_iterator begin() const { return entries_.begin(); }
    Entries::const_iterator end() const { return entries_.end(); }
    Entries::const_iterator find(std::string_view key) const { return entries_.find(key); }
    std::size_t size() const { return entries_.size(); }

    void insert_or_assign(const std::string& key, FeedEntry entry);
    void erase(const std::string& key);

    // Runs `change` on the session's entry and takes the group figures from
    // what it left; false (nothing run) when there is no such session.
    template <class Change>
    bool change(const std::string& key, Change&& change) {
        const auto it = entries_.find(key);
        if (it == entries_.end()) return false;
        std::forward<Change>(change)(it->second);
        ledger_.update(key, it->second);
        return true;
    }

    const GroupLedger& ledger() const { return ledger_; }

    // Raised when an entry is removed or replaced: a poller sleeping until
    // its next cycle wakes only then to see whether it still owns its entry.
    // Thread-safe on its own; a copy of the map shares it.
    const std::shared_ptr<ChangeSignal>& departures() const { return departures_; }

private:
    Entries entries_;
    GroupLedger ledger_;
    std::shared_ptr<ChangeSignal> departures_ = std::make_shared<ChangeSignal>();
};

}  // namespace vb
