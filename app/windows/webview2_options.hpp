#pragma once
// The options the program hands the WebView2 runtime when it creates its
// environment: the browser arguments, and the program's own scheme
// registered as a secure scheme with a host part, usable only from the
// program's own origin. The runtime reads them through these COM objects.

#include "webview2_api.hpp"

namespace winhost {

// A new options object holding one reference, the caller's.
webview2::EnvironmentOptions* make_environment_options();

}  // namespace winhost
