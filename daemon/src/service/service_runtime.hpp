#pragma once
// Running as the installed service: the hand-over to the service manager, the
// control handler and the service main thread's run and stop.

#include <cstdint>

namespace vb {

// Serves as the service until it stops; prints the dispatcher's failure when
// the process was not started by the service manager.
void run_service_dispatcher();

// What the control handler answers: 0 for stop, shutdown and interrogate
// (sending a stop for the first two), 120 for anything else.
class StopChannel;
std::uint32_t answer_control(std::uint32_t control, StopChannel& stops);

}  // namespace vb
