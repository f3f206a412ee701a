#include "../console_events.hpp"

namespace pal {

bool forward_console_events_to_interrupt() { return true; }

}  // namespace pal
