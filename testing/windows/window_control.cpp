// Reads and works the windows of a Wine session from inside it, for the
// tests of the installer and the app (inside Wine's virtual desktop no window
// is an X window a test could find, and without a window manager none can be
// minimised from outside):
//
//   window_control list              each visible top-level window, then its
//                                    controls: "window<TAB>minimised<TAB>title" and
//                                    "control<TAB>class<TAB>id<TAB>enabled<TAB>checked<TAB>text"
//   window_control click ID          presses the button (or checkbox) with that
//                                    control id in the foremost visible window
//                                    that has one
//   window_control minimize TITLE    minimises the top-level window titled so
//   window_control remove-icon CLASS takes the notification icon (id 1) of the
//                                    window of that class out of the tray, as
//                                    a restarting Explorer forgets it
//   window_control broadcast NAME    sends the registered message NAME to
//                                    every top-level window
//   window_control type ID TEXT      sets the text of the control with that id
//                                    in the foremost visible window that has one
//   window_control items             each line of every visible list view
//                                    (an installer's details): "item<TAB>text"
//
// Exits 0 when done, 1 when no such window or control exists.

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

std::string utf8(const std::wstring& text) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(bytes > 0 ? bytes - 1 : 0, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), bytes, nullptr, nullptr);
    return out;
}

// Line breaks in a control's text would split its line.
std::wstring text_of(HWND window) {
    wchar_t text[2048] = {};
    SendMessageTimeoutW(window, WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000,
                        nullptr);
    std::wstring out(text);
    for (wchar_t& c : out) {
        if (c == L'\r' || c == L'\n' || c == L'\t') c = L' ';
    }
    return out;
}

std::vector<HWND> top_level_windows() {
    std::vector<HWND> found;
    EnumWindows(
        [](HWND window, LPARAM list) -> BOOL {
            if (IsWindowVisible(window)) reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

std::vector<HWND> controls_of(HWND window) {
    std::vector<HWND> found;
    EnumChildWindows(
        window,
        [](HWND control, LPARAM list) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(list)->push_back(control);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

int list() {
    for (HWND window : top_level_windows()) {
        std::printf("window\t%d\t%s\n", IsIconic(window) ? 1 : 0, utf8(text_of(window)).c_str());
        for (HWND control : controls_of(window)) {
            if (!IsWindowVisible(control)) continue;
            wchar_t type[128] = {};
            GetClassNameW(control, type, std::size(type));
            const bool checked = SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED;
            std::printf("control\t%s\t%d\t%d\t%d\t%s\n", utf8(type).c_str(), GetDlgCtrlID(control),
                        IsWindowEnabled(control) ? 1 : 0, checked ? 1 : 0, utf8(text_of(control)).c_str());
        }
    }
    return 0;
}

// A list view's item texts, read through memory in its own process, where
// the control writes them.
bool print_items(HWND view) {
    DWORD owner = 0;
    GetWindowThreadProcessId(view, &owner);
    const HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, owner);
    if (process == nullptr) return false;
    constexpr int text_room = 1024;
    const SIZE_T size = sizeof(LVITEMW) + text_room * sizeof(wchar_t);
    auto* remote = static_cast<BYTE*>(VirtualAllocEx(process, nullptr, size, MEM_COMMIT, PAGE_READWRITE));
    bool done = remote != nullptr;
    const LRESULT count = done ? SendMessageW(view, LVM_GETITEMCOUNT, 0, 0) : 0;
    for (LRESULT i = 0; done && i < count; ++i) {
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = static_cast<int>(i);
        item.pszText = reinterpret_cast<LPWSTR>(remote + sizeof(LVITEMW));
        item.cchTextMax = text_room;
        wchar_t text[text_room] = {};
        done = WriteProcessMemory(process, remote, &item, sizeof item, nullptr) &&
               SendMessageW(view, LVM_GETITEMTEXTW, i, reinterpret_cast<LPARAM>(remote)) >= 0 &&
               ReadProcessMemory(process, remote + sizeof(LVITEMW), text, sizeof text - sizeof(wchar_t), nullptr);
        if (done) std::printf("item\t%s\n", utf8(text).c_str());
    }
    if (remote != nullptr) VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    CloseHandle(process);
    return done;
}

int items() {
    for (HWND window : top_level_windows()) {
        for (HWND control : controls_of(window)) {
            wchar_t type[128] = {};
            GetClassNameW(control, type, std::size(type));
            if (IsWindowVisible(control) && std::wcscmp(type, WC_LISTVIEWW) == 0 && !print_items(control)) return 1;
        }
    }
    return 0;
}

// The visible control with `id` in the foremost window that has one.
HWND find_control(int id) {
    for (HWND window : top_level_windows()) {
        for (HWND control : controls_of(window)) {
            if (GetDlgCtrlID(control) == id && IsWindowVisible(control)) return control;
        }
    }
    return nullptr;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 2 && std::wcscmp(argv[1], L"list") == 0) return list();
    if (argc == 2 && std::wcscmp(argv[1], L"items") == 0) return items();
    if (argc == 3 && std::wcscmp(argv[1], L"click") == 0) {
        HWND control = find_control(_wtoi(argv[2]));
        if (control == nullptr || !IsWindowEnabled(control)) {
            std::fputs("no such control, or it is disabled\n", stderr);
            return 1;
        }
        // Posted, so that a dialog the press opens does not hold this program.
        PostMessageW(control, BM_CLICK, 0, 0);
        return 0;
    }
    if (argc == 4 && std::wcscmp(argv[1], L"type") == 0) {
        HWND control = find_control(_wtoi(argv[2]));
        if (control == nullptr) return 1;
        return SendMessageW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(argv[3])) ? 0 : 1;
    }
    if (argc == 3 && std::wcscmp(argv[1], L"minimize") == 0) {
        HWND window = FindWindowW(nullptr, argv[2]);
        if (window == nullptr) return 1;
        PostMessageW(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
        return 0;
    }
    if (argc == 3 && std::wcscmp(argv[1], L"remove-icon") == 0) {
        NOTIFYICONDATAW icon{};
        icon.cbSize = sizeof(icon);
        icon.hWnd = FindWindowW(argv[2], nullptr);
        icon.uID = 1;
        return icon.hWnd != nullptr && Shell_NotifyIconW(NIM_DELETE, &icon) ? 0 : 1;
    }
    if (argc == 3 && std::wcscmp(argv[1], L"broadcast") == 0) {
        return PostMessageW(HWND_BROADCAST, RegisterWindowMessageW(argv[2]), 0, 0) ? 0 : 1;
    }
    std::fputs(
        "usage: window_control list | click ID | minimize TITLE | remove-icon CLASS | broadcast NAME | type ID TEXT | "
        "items\n",
        stderr);
    return 2;
}
