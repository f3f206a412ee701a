#pragma once
// Where a broker session's requests go. The host names are settings of the
// build; test builds may point both environments at a fake broker.

#include <string>

namespace vb {

struct BrokerBases {
    std::string rest;    // "https://{REST host}/v1"
    std::string report;  // "https://{report host}/v1"
};

// The live bases, or the demo bases for a demo session.
BrokerBases broker_bases(bool demo);

}  // namespace vb
