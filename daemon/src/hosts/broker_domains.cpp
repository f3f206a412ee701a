#include "hosts/broker_domains.hpp"

#include <algorithm>

namespace vb {
namespace {

using namespace std::string_view_literals;

constexpr std::array alpaca{"alpaca.markets"sv};
constexpr std::array oanda{"oanda.com"sv};
constexpr std::array etrade{"etrade.com"sv, "www.etrade.com"sv, "us.etrade.com"sv};
constexpr std::array webull{"webull.com"sv, "www.webull.com"sv, "app.webull.com"sv};
constexpr std::array tastytrade{"tastytrade.com"sv};
constexpr std::array public_com{"public.com"sv};
constexpr std::array coinbase{"coinbase.com"sv};
constexpr std::array kraken{"kraken.com"sv};
constexpr std::array questrade{"questrade.com"sv};
constexpr std::array wealthsimple{"wealthsimple.com"sv};
constexpr std::array trading212{"trading212.com"sv};
constexpr std::array stake_australia{"stake.com.au"sv};
constexpr std::array robinhood{"robinhood.com"sv};
constexpr std::array fidelity{"fidelity.com"sv, "www.fidelity.com"sv, "digital.fidelity.com"sv, "login.fidelity.com"sv};
constexpr std::array interactive_brokers{"interactivebrokers.com"sv, "ibkr.com"sv};
constexpr std::array vanguard{"vanguard.com"sv, "www.vanguard.com"sv, "investor.vanguard.com"sv,
                              "personal.vanguard.com"sv, "logon.vanguard.com"sv};
constexpr std::array etoro{"etoro.com"sv};
constexpr std::array zerodha{"zerodha.com"sv, "kite.trade"sv};
constexpr std::array moomoo{"moomoo.com"sv};
constexpr std::array webull_canada{"webull.ca"sv, "webull.com"sv};
constexpr std::array chase{"chase.com"sv};
constexpr std::array wells_fargo{"wellsfargo.com"sv};
constexpr std::array pnc{"pnc.com"sv};
constexpr std::array us_bank{"usbank.com"sv};
constexpr std::array tiaa{"tiaa.org"sv};
constexpr std::array transamerica{"transamerica.com"sv};
constexpr std::array td_direct_investing{"td.com"sv};
constexpr std::array upstox{"upstox.com"sv};

constexpr std::array<BrokerDomains, 28> table{{
    {"alpaca", alpaca},
    {"oanda", oanda},
    {"etrade", etrade},
    {"webull", webull},
    {"tastytrade", tastytrade},
    {"public", public_com},
    {"coinbase", coinbase},
    {"kraken", kraken},
    {"questrade", questrade},
    {"wealthsimple", wealthsimple},
    {"trading212", trading212},
    {"stake_australia", stake_australia},
    {"robinhood", robinhood},
    {"fidelity", fidelity},
    {"interactive_brokers", interactive_brokers},
    {"vanguard", vanguard},
    {"etoro", etoro},
    {"zerodha", zerodha},
    {"moomoo", moomoo},
    {"webull_canada", webull_canada},
    {"chase", chase},
    {"wells_fargo", wells_fargo},
    {"pnc", pnc},
    {"us_bank", us_bank},
    {"tiaa", tiaa},
    {"transamerica", transamerica},
    {"td_direct_investing", td_direct_investing},
    {"upstox", upstox},
}};

bool is_broker_domain(std::string_view host) {
    return std::any_of(table.begin(), table.end(), [&](const BrokerDomains& row) {
        return std::find(row.domains.begin(), row.domains.end(), host) != row.domains.end();
    });
}

}  // namespace

std::span<const BrokerDomains> broker_domain_table() { return table; }

std::vector<std::string> filter_broker_domains(const std::vector<std::string>& hosts) {
    std::vector<std::string> kept;
    for (const auto& host : hosts) {
        if (is_broker_domain(host)) kept.push_back(host);
    }
    return kept;
}

}  // namespace vb
