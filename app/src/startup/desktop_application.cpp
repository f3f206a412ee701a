#include "startup/desktop_application.hpp"

#include <cstdlib>

#include "app_config.hpp"
#include "window/windows.hpp"

namespace desktop {
namespace {

// The address the protection window loads. Test builds may set
// VELBROOK_TEST_PROTECTION_ORIGIN to a loopback origin, which then serves the
// page's path in place of the maker's web site.
std::string loaded_address(const std::string& url) {
#ifdef VELBROOK_TEST_HOOKS
    const char* origin = std::getenv("VELBROOK_TEST_PROTECTION_ORIGIN");
    const auto path = url.find("/protection-active");
    if (origin != nullptr && std::string_view(origin).starts_with("http://127.0.0.1:") && path != std::string::npos) {
        return origin + url.substr(path);
    }
#endif
    return url;
}

}  // namespace

void DesktopApplication::show_main_window() {
    if (!startup_update_.done) return;
    loop_.post([this] { shell::bring_main_window_to_front(windows_); });
}

std::expected<void, std::string> DesktopApplication::open_protection_page(const std::string& url) {
    return loop_.call([&] { return shell::open_protection_window(windows_, loaded_address(url)); });
}

shell::StartupUpdateStatus DesktopApplication::startup_update_status() {
    return shell::update::startup_update_status(startup_update_);
}

}  // namespace desktop
