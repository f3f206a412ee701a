#include "state/trip_journal.hpp"

namespace vb {

json::Value trip_journal_value(const std::vector<TripJournal>& journal) { return json::to_value(journal); }

std::string trip_journal_text(const std::vector<TripJournal>& journal) {
    return json::write(json::to_value(journal), json::Layout::compact, json::KeyOrder::as_held);
}

}  // namespace vb
