#pragma once
// A message-only window of the program's own class: it receives what is
// posted to it on the thread that made it, and its procedure finds `owner`
// in the window's user data.

#include <windows.h>

namespace winhost {

inline HWND create_message_window(const wchar_t* class_name, WNDPROC procedure, void* owner) {
    WNDCLASSEXW type{};
    type.cbSize = sizeof(type);
    type.lpfnWndProc = procedure;
    type.hInstance = GetModuleHandleW(nullptr);
    type.lpszClassName = class_name;
    RegisterClassExW(&type);
    HWND window = CreateWindowExW(0, class_name, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, type.hInstance, nullptr);
    if (window != nullptr) SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
    return window;
}

}  // namespace winhost
