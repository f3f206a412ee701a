#pragma once
// Window sizes in device-independent pixels (96 to the inch) on screens of
// any scale: the program is per-monitor DPI aware (its manifest), so each
// window is measured at the scale of the monitor it is on. Systems before
// Windows 10 (1607) have no per-window scale; there the screen's counts.

#include <windows.h>

namespace winhost {

// Physical pixels per device-independent one for `window`.
double window_scale(HWND window);

// The outer size of a window whose client area is `width` x `height`
// device-independent pixels at `scale`, with `style` and `extended` styles.
SIZE outer_size(int width, int height, double scale, DWORD style, DWORD extended);

}  // namespace winhost
