#include "../eastern_time.hpp"

#include <date/tz.h>

namespace pal {

std::chrono::seconds eastern_utc_offset(std::int64_t unix_seconds) {
    static const date::time_zone* zone = date::locate_zone("America/New_York");
    return zone->get_info(date::sys_seconds{std::chrono::seconds{unix_seconds}}).offset;
}

}  // namespace pal
