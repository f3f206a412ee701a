/*
 * Picks the pair of base URLs, REST and report, for a live or demo session. Test builds first look
 * for an override in the environment; other builds compile in a stub that finds none, so they
 * always use the hosts set at build time.
 */
#include "broker_api/broker_hosts.hpp"

#include <cstdlib>
#include <optional>
#include <string_view>

namespace vb {
namespace {

#ifdef VELBROOK_TEST_HOOKS
// Test builds: VELBROOK_TEST_BROKER_URL (a loopback origin only) replaces the
// four hosts by "{origin}/live", "{origin}/demo", "{origin}/live-report" and
// "{origin}/demo-report".
std::optional<BrokerBases> test_bases(bool demo) {
    const char* origin = std::getenv("VELBROOK_TEST_BROKER_URL");
    // The prefix includes the colon, so an origin without a port is ignored and the built-in hosts
    // apply.
    if (origin == nullptr || !std::string_view(origin).starts_with("http://127.0.0.1:")) return std::nullopt;
    const std::string base(origin);
    const std::string env = demo ? "demo" : "live";
    // For an origin O, a demo session gets O/demo/v1 and O/demo-report/v1, which lets one fake
    // server tell the four hosts apart by path.
    return BrokerBases{base + "/" + env + "/v1", base + "/" + env + "-report/v1"};
}
#else
std::optional<BrokerBases> test_bases(bool) { return std::nullopt; }
#endif

}  // namespace

BrokerBases broker_bases(bool demo) {
    // Evaluated on each call, so a test may change the variable between calls.
    if (auto bases = test_bases(demo)) return *bases;
    const std::string rest_host = demo ? VELBROOK_BROKER_DEMO_HOST : VELBROOK_BROKER_LIVE_HOST;
    const std::string report_host = demo ? VELBROOK_BROKER_DEMO_REPORT_HOST : VELBROOK_BROKER_LIVE_REPORT_HOST;
    return BrokerBases{"https://" + rest_host + "/v1", "https://" + report_host + "/v1"};
}

}  // namespace vb
