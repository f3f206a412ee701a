/*
 * Only a successful read that finds no session selects sign_in_page; a failed read gives app_page.
 */
#include "pages/main_start_page.hpp"

#include "app_config.hpp"
#include "session/secure_session.hpp"

namespace shell {

std::string_view main_start_page() {
    const auto stored = secure_session_load();
    return stored && !*stored ? sign_in_page : app_page;
}

}  // namespace shell
