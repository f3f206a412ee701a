/*
 * Puts one icon in the notification area and turns what the user does with it into handler calls.
 * create builds a hidden window, the popup menu and the icon in that order, since the icon reports
 * to the window and the menu's choices arrive there too. The window procedure passes mouse reports
 * to icon_message, which may open the menu, and choices to menu_command. The icon_ record is kept
 * after creation, because later changes, the re-adding and the removal all reuse it.
 */
#include "win32_tray_host.hpp"

#include <algorithm>

#include "pal/windows/win_error.hpp"

namespace winhost {
namespace {

constexpr UINT icon_callback_message = WM_APP + 1;
constexpr const wchar_t* window_class = L"VelbrookTray";
constexpr WORD application_icon_id = 32512;

// The tooltip field's room, its terminating zero included.
void copy_tooltip(NOTIFYICONDATAW& icon, const std::string& tooltip) {
    const std::wstring wide = pal::windows::widen(tooltip);
    // Cuts a long text to fit: the field has 128 units, so a text of 200 keeps its first 127 and
    // the zero takes the last place.
    const std::size_t length = std::min(wide.size(), std::size(icon.szTip) - 1);
    std::copy_n(wide.data(), length, icon.szTip);
    icon.szTip[length] = L'\0';
}

}  // namespace

Win32TrayHost::~Win32TrayHost() {
    // The icon goes first, as the shell knows it by its window and uID; hWnd is null when it was
    // never added.
    if (icon_.hWnd != nullptr) Shell_NotifyIconW(NIM_DELETE, &icon_);
    if (menu_ != nullptr) DestroyMenu(menu_);
    if (window_ != nullptr) DestroyWindow(window_);
}

std::expected<void, std::string> Win32TrayHost::create(const shell::TraySpec& spec, shell::TrayHandlers handlers) {
    handlers_ = std::move(handlers);
    menu_on_left_click_ = spec.menu_on_left_click;
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW type{};
    type.cbSize = sizeof(type);
    type.lpfnWndProc = window_procedure;
    type.hInstance = instance;
    type.lpszClassName = window_class;
    RegisterClassExW(&type);
    // A hidden top-level window: the menu needs one that can come to the
    // foreground, so that it closes when the user clicks elsewhere.
    window_ = CreateWindowExW(0, window_class, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
    if (window_ == nullptr) return std::unexpected("the tray icon could not be created: " + pal::windows::last_error().message());
    // Set only after creation, so the messages sent while the window is being created find no host
    // and get the default handling.
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));

    menu_ = CreatePopupMenu();
    for (const shell::TrayMenuItem& entry : spec.menu) {
        item_ids_.push_back(entry.id);
        const UINT flags = MF_STRING | (entry.enabled ? MF_ENABLED : MF_GRAYED);
        // The size after the push is the command number, so the first entry gets 1; 0 stays free,
        // as it means no choice.
        AppendMenuW(menu_, flags, item_ids_.size(), pal::windows::widen(entry.text).c_str());
    }

    icon_.cbSize = sizeof(icon_);
    icon_.hWnd = window_;
    icon_.uID = 1;
    icon_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    icon_.uCallbackMessage = icon_callback_message;
    icon_.hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(application_icon_id), IMAGE_ICON,
                                                GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    if (icon_.hIcon == nullptr) icon_.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    copy_tooltip(icon_, spec.tooltip);
    // Explorer announces a new taskbar (after it restarted) to every
    // top-level window, and has forgotten every icon by then.
    taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
    // Without this, a program running elevated would not receive the message from an Explorer at a
    // lower integrity level.
    ChangeWindowMessageFilterEx(window_, taskbar_created_, MSGFLT_ALLOW, nullptr);
    if (!Shell_NotifyIconW(NIM_ADD, &icon_)) {
        // A null hWnd marks that there is no icon: set_tooltip then refuses and the destructor
        // skips the removal. The window and the menu stay until the destructor.
        icon_.hWnd = nullptr;
        return std::unexpected("the tray icon could not be created");
    }
    return {};
}

std::expected<void, std::string> Win32TrayHost::set_item_text(std::string_view item_id, const std::string& text) {
    const auto found = std::find(item_ids_.begin(), item_ids_.end(), item_id);
    if (found == item_ids_.end()) return std::unexpected("no tray menu item " + std::string(item_id));
    const UINT command = static_cast<UINT>(found - item_ids_.begin()) + 1;
    // ModifyMenuW replaces the item's flags along with its text, so the greyed state is read first
    // and passed back in.
    const UINT state = GetMenuState(menu_, command, MF_BYCOMMAND);
    const UINT flags = MF_BYCOMMAND | MF_STRING | ((state & MF_GRAYED) != 0 ? MF_GRAYED : MF_ENABLED);
    if (!ModifyMenuW(menu_, command, flags, command, pal::windows::widen(text).c_str())) {
        return std::unexpected("the tray menu item could not be changed: " + pal::windows::last_error().message());
    }
    return {};
}

std::expected<void, std::string> Win32TrayHost::set_tooltip(const std::string& tooltip) {
    if (icon_.hWnd == nullptr) return std::unexpected("no tray icon");
    copy_tooltip(icon_, tooltip);
    icon_.uFlags = NIF_TIP;
    const bool changed = Shell_NotifyIconW(NIM_MODIFY, &icon_);
    // The full set is needed again when a new taskbar makes the window procedure add the icon from
    // this same record.
    icon_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    if (!changed) return std::unexpected("the tray tooltip could not be changed");
    return {};
}

void Win32TrayHost::show_menu() {
    POINT cursor;
    GetCursorPos(&cursor);
    SetForegroundWindow(window_);
    // No TPM_RETURNCMD here, so the choice comes to window_ as WM_COMMAND and ends in
    // menu_command.
    TrackPopupMenu(menu_, TPM_RIGHTBUTTON | TPM_BOTTOMALIGN, cursor.x, cursor.y, 0, window_, nullptr);
    // Lets the menu close when the user clicks elsewhere next time.
    PostMessageW(window_, WM_NULL, 0, 0);
}

void Win32TrayHost::menu_command(UINT command) {
    if (command == 0 || command > item_ids_.size()) return;
    const std::string& id = item_ids_[command - 1];
    // Quit is handled here and on_menu is not called for it.
    if (id == "quit") return loop_.quit();
    if (handlers_.on_menu) handlers_.on_menu(id);
}

void Win32TrayHost::icon_message(UINT mouse_message) {
    using shell::ButtonState;
    using shell::MouseButton;
    using shell::TrayIconEventKind;
    shell::TrayIconEvent event;
    switch (mouse_message) {
        case WM_LBUTTONDOWN: event = {TrayIconEventKind::click, MouseButton::left, ButtonState::down}; break;
        case WM_LBUTTONUP: event = {TrayIconEventKind::click, MouseButton::left, ButtonState::up}; break;
        case WM_RBUTTONDOWN: event = {TrayIconEventKind::click, MouseButton::right, ButtonState::down}; break;
        case WM_RBUTTONUP: event = {TrayIconEventKind::click, MouseButton::right, ButtonState::up}; break;
        case WM_MBUTTONDOWN: event = {TrayIconEventKind::click, MouseButton::middle, ButtonState::down}; break;
        case WM_MBUTTONUP: event = {TrayIconEventKind::click, MouseButton::middle, ButtonState::up}; break;
        case WM_LBUTTONDBLCLK: event = {TrayIconEventKind::double_click, MouseButton::left, ButtonState::up}; break;
        case WM_MOUSEMOVE: event = {TrayIconEventKind::move, MouseButton::left, ButtonState::up}; break;
        default: return;
    }
    if (handlers_.on_icon) handlers_.on_icon(event);
    // The kind is tested because a move also carries left and up: with menu_on_left_click_ set,
    // merely passing over the icon would otherwise open the menu. The release counts, not the
    // press, so one click opens it once.
    const bool menu_click = event.kind == TrayIconEventKind::click && event.state == ButtonState::up &&
                            (event.button == MouseButton::right || (event.button == MouseButton::left && menu_on_left_click_));
    if (menu_click) show_menu();
}

LRESULT CALLBACK Win32TrayHost::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* host = reinterpret_cast<Win32TrayHost*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (host != nullptr && message == icon_callback_message) {
        host->icon_message(LOWORD(lparam));
        return 0;
    }
    if (host != nullptr && message == WM_COMMAND) {
        host->menu_command(LOWORD(wparam));
        return 0;
    }
    // A close of the hidden tray window is another program asking the app to
    // quit (the uninstaller does): it ends as Quit ends it.
    if (host != nullptr && message == WM_CLOSE) {
        host->loop_.quit();
        return 0;
    }
    // The test against 0 matters because 0 is WM_NULL, which show_menu posts to this window.
    if (host != nullptr && host->taskbar_created_ != 0 && message == host->taskbar_created_) {
        // The icon as it was, its current tooltip included.
        if (host->icon_.hWnd != nullptr) Shell_NotifyIconW(NIM_ADD, &host->icon_);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace winhost
