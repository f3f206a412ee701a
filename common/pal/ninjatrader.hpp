#pragma once
// Where the NinjaTrader desktop program may be installed.

#include <string>
#include <vector>

namespace pal {

// The executable's candidate locations in the order they are tried: the two
// fixed Windows install paths. On Linux, $VELBROOK_NINJATRADER_EXE (a list
// separated by ':') replaces them when set, so tests can install a stand-in;
// on Windows test builds alone take %VELBROOK_NINJATRADER_EXE% (separated by
// ';', as drive letters hold ':').
std::vector<std::string> ninjatrader_exe_candidates();

}  // namespace pal
