#pragma once
// What Velbrook fixes at build time: its identity, its windows and where its
// pages come from. (The self-updater's endpoint and key are build settings.)

#include <string_view>

#include "app_version.hpp"

namespace shell {

inline constexpr std::string_view product_name = "Velbrook";
inline constexpr std::string_view app_identifier = "com.velbrook.app";

// The program's own pages are served from the embedded front end on this
// scheme and host; the bridge exists only for them.
inline constexpr std::string_view own_scheme = "velbrook";
inline constexpr std::string_view own_origin = "velbrook://app";
// The page the app draws itself, which restores a stored session and routes on from there, and
// the sign-in screen's page, which the front end's build drew in advance (see main_start_page).
inline constexpr std::string_view app_page = "velbrook://app/index.html?v=0.2.50";  // v: app_version
inline constexpr std::string_view sign_in_page = "velbrook://app/login?v=0.2.50";  // v: app_version

struct WindowSettings {
    std::string_view label;
    std::string_view title;
    int width = 0;  // inner size, logical pixels
    int height = 0;
    int min_width = 0;
    int min_height = 0;
    bool visible = true;  // when created
    bool centred = false;
    bool always_on_top = false;
};

inline constexpr WindowSettings main_window{
    .label = "main", .title = "Velbrook", .width = 1100, .height = 760, .min_width = 800, .min_height = 600,
    .visible = false,  // shown only once the start-up update has ended
};

inline constexpr WindowSettings protection_window{
    .label = "protection-active", .title = "Protection active \u2014 Velbrook", .width = 620, .height = 520,
    .min_width = 480, .min_height = 420, .visible = true, .centred = true, .always_on_top = true,
};

}  // namespace shell

namespace shell {

// Inside the application data folder: the webview's own data, and the part
// of it that holds the pages' local storage (removed once when the secure
// session's legacy cleanup asks for it).
inline constexpr std::string_view webview_data_folder = "webview";
#ifdef _WIN32
// WebView2 keeps its data in EBWebView inside the folder the host gives it,
// the pages' local storage in its Default profile.
inline constexpr std::string_view webview_local_storage_folder = "EBWebView/Default/Local Storage";
#else
inline constexpr std::string_view webview_local_storage_folder = "webview/localstorage";
#endif

}  // namespace shell
