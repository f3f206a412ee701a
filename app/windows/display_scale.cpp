#include "display_scale.hpp"

#include <cmath>

namespace winhost {
namespace {

constexpr double standard_dpi = 96.0;

template <class Function>
Function user32_function(const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

double screen_scale() {
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi / standard_dpi : 1.0;
}

}  // namespace

double window_scale(HWND window) {
    using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
    static const auto get_dpi = user32_function<GetDpiForWindowFunction>("GetDpiForWindow");
    const UINT dpi = get_dpi != nullptr ? get_dpi(window) : 0;
    return dpi > 0 ? dpi / standard_dpi : screen_scale();
}

SIZE outer_size(int width, int height, double scale, DWORD style, DWORD extended) {
    using AdjustForDpiFunction = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    static const auto adjust_for_dpi = user32_function<AdjustForDpiFunction>("AdjustWindowRectExForDpi");
    RECT frame{0, 0, static_cast<LONG>(std::lround(width * scale)), static_cast<LONG>(std::lround(height * scale))};
    if (adjust_for_dpi != nullptr) {
        adjust_for_dpi(&frame, style, FALSE, extended, static_cast<UINT>(std::lround(scale * standard_dpi)));
    } else {
        AdjustWindowRectEx(&frame, style, FALSE, extended);
    }
    return {frame.right - frame.left, frame.bottom - frame.top};
}

}  // namespace winhost
