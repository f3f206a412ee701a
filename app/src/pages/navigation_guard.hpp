#pragma once
// Where window `main` may go: it never leaves the program's own pages. An
// address elsewhere that the user followed opens in the system's browser
// instead; one the page went to by itself goes nowhere. Both hosts ask this
// before a navigation of window `main` starts.

#include <string_view>

namespace shell {

enum class NavigationDecision { allow, refuse, open_in_browser };

NavigationDecision decide_main_navigation(std::string_view url, bool user_initiated);

}  // namespace shell
