#include "../local_app_data.hpp"

namespace pal {

// Windows sets LOCALAPPDATA for every user session.
void default_local_app_data() {}

}  // namespace pal
