#include "state/cloud_documents.hpp"

namespace vb {
json::Result<ConnectionsData> read_connections_answer(std::string_view body) {
    return read_wrapped<Envelope<ConnectionsData>>(body);
}

json::Result<UpsertedConn> read_upserted_answer(std::string_view body) { return read_wrapped<Envelope<UpsertedConn>>(body); }

json::Result<PushData> read_push_answer(std::string_view body) { return read_wrapped<PushEnvelope<PushData>>(body); }

json::Result<Event> read_event(std::string_view payload) { return json::from_text<Event>(payload); }

PublishConflict classify_publish_conflict(std::string_view body) {
    auto conflict = json::from_text<PublishConflictBody>(body);
    if (!conflict) return {};
    if (conflict->code == "stale_generation") return {PublishConflictKind::StaleGeneration, conflict->generation};
    if (conflict->code == "broker_connection_unavailable") return {PublishConflictKind::BrokerConnectionUnavailable, 0};
    return {};
}

}  // namespace vb
