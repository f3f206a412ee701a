/*
 * Own pages and about:blank load whoever started the navigation; user_initiated decides only
 * between browser and refusal for other addresses.
 */
#include "pages/navigation_guard.hpp"

#include "bridge/page_bridge.hpp"

namespace shell {

NavigationDecision decide_main_navigation(std::string_view url, bool user_initiated) {
    if (is_own_page(url) || url == "about:blank") return NavigationDecision::allow;
    return user_initiated ? NavigationDecision::open_in_browser : NavigationDecision::refuse;
}

}  // namespace shell
