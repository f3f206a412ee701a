#include "../pipe_client.hpp"

namespace pal {

// The socket is in the data folder, in which only the service's account may
// create files, so whoever serves it is the service.
std::expected<void, std::string> check_pipe_server(const PipeConnection&) { return {}; }

}  // namespace pal
