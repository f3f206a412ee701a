#pragma once
// The page window `main` opens on at start.

#include <string_view>

namespace shell {

// With no session stored, the sign-in screen's page: the front end's build drew it in advance,
// so it paints from its own markup before the app's scripts have run. Otherwise, or when the
// store cannot be read, the app's page, which restores the session (or says why it could not)
// and routes on from there.
std::string_view main_start_page();

}  // namespace shell
