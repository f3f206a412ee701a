#include "main/service_lock_query.hpp"

#include <cerrno>
#include <chrono>
#include <string>

#include "ipc/frame.hpp"
#include "json/reader.hpp"
#include "pal/pipe_client.hpp"

namespace vb {
namespace {

constexpr auto answer_limit = std::chrono::seconds(10);
constexpr std::string_view status_request = R"({"type":"get_status"})";

bool nobody_listens(const pal::PipeOpenError& error) {
    return !error.busy && (error.code.value() == ENOENT || error.code.value() == ECONNREFUSED);
}

bool member_false(const json::Value& object, std::string_view name) {
    const json::Value* member = object.find(name);
    return member != nullptr && member->is_bool() && !member->as_bool();
}

// Clear only for a status answer with `lock_active` false whose lock state
// is saved (`state.json` then holds every pending breach) and that shows no
// pending breach itself: `lock_active` leaves pending breaches out.
ServiceLockAnswer read_answer(const std::string& reply) {
    const auto value = json::parse(reply);
    if (!value || !value->is_object()) return ServiceLockAnswer::locked;
    const json::Value* type = value->find("type");
    if (type == nullptr || !type->is_string() || type->as_string() != "status") return ServiceLockAnswer::locked;
    if (!member_false(*value, "lock_active") || !member_false(*value, "lock_state_unsaved")) {
        return ServiceLockAnswer::locked;
    }
    const json::Value* brokers = value->find("brokers");
    if (brokers == nullptr || !brokers->is_array()) return ServiceLockAnswer::locked;
    for (const json::Value& group : brokers->as_array()) {
        if (!group.is_object() || !member_false(group, "breach_pending")) return ServiceLockAnswer::locked;
    }
    return ServiceLockAnswer::clear;
}

}  // namespace

ServiceLockAnswer ask_service_lock() {
    auto connection = pal::open_pipe();
    if (!connection) return nobody_listens(connection.error()) ? ServiceLockAnswer::not_running : ServiceLockAnswer::locked;
    if (!pal::check_pipe_server(*connection)) return ServiceLockAnswer::not_the_service;
    const auto deadline = std::chrono::steady_clock::now() + answer_limit;
    if (!connection->write_all(ipc::encode_frame(status_request), deadline)) return ServiceLockAnswer::locked;
    ipc::LengthPrefix prefix{};
    if (!connection->read_exact(reinterpret_cast<char*>(prefix.data()), prefix.size(), deadline)) {
        return ServiceLockAnswer::locked;
    }
    const std::uint32_t length = ipc::decode_length(prefix);
    if (!ipc::frame_length_valid(length)) return ServiceLockAnswer::locked;
    std::string reply(length, '\0');
    if (!connection->read_exact(reply.data(), reply.size(), deadline)) return ServiceLockAnswer::locked;
    return read_answer(reply);
}

}  // namespace vb
