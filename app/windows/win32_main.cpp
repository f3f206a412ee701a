// Velbrook.exe, the desktop application on Windows: a windowed program
// (no console) that starts hidden, serves the front end from the files
// embedded in the executable, keeps the tray icon current and shows window
// `main` once the start-up update has ended.

#include <optional>
#include <string>
#include <vector>

#include "core/app_data_folder.hpp"
#include "pal/library_search.hpp"
#include "pal/local_app_data.hpp"
#include "pal/windows/win_error.hpp"
#include "session/local_storage_cleanup.hpp"
#include "single_instance.hpp"
#include "startup/desktop_application.hpp"
#include "startup/desktop_startup.hpp"
#include "win32_event_loop.hpp"
#include "win32_tray_host.hpp"
#include "win32_window_host.hpp"

#include <objbase.h>
#include <shellapi.h>

namespace winhost {
namespace {

// Thread names exist from Windows 10 on; older systems go without.
void name_thread(HANDLE thread, const wchar_t* name) {
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    const auto set = reinterpret_cast<SetDescription>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    if (set != nullptr) set(thread, name);
}

// The context is built on a thread of its own with a stack of 8 MiB; the
// main thread keeps the executable's default reserve.
shell::AppContext build_context_on_own_thread() {
    struct Job {
        std::optional<shell::AppContext> context;
    } job;
    constexpr SIZE_T stack_size = SIZE_T{8} << 20;
    HANDLE thread = CreateThread(
        nullptr, stack_size,
        [](void* data) -> DWORD {
            auto* job = static_cast<Job*>(data);
            try {
                job->context = shell::build_app_context(shell::embedded_frontend());
            } catch (...) {
            }
            return 0;
        },
        &job, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) {
        desktop::fatal("unable to create thread with 8MiB stack: " + pal::windows::last_error().message());
    }
    name_thread(thread, L"gen-app-context");
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    if (!job.context) desktop::fatal("the generated application context failed during creation");
    return std::move(*job.context);
}

// The program's own arguments, handed on to an installer so that the updated
// app starts the same way.
std::vector<std::string> program_arguments() {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> out;
    for (int i = 1; i < count; ++i) out.push_back(pal::windows::narrow(arguments[i]));
    LocalFree(arguments);
    return out;
}

[[noreturn]] void run_application() {
#ifdef VELBROOK_TEST_HOOKS
    // A test drives the program headless; the WebView2 windows cannot be
    // scripted by a test.
    const bool headless = shell::test_host_from_environment() == shell::TestHost::headless;
#else
    constexpr bool headless = false;
#endif
    // A second launch in the session hands over to the running app.
    if (!headless && !claim_session_instance()) desktop::end_process();
    pal::default_local_app_data();
    shell::remove_legacy_local_storage();
    const shell::AppContext context = build_context_on_own_thread();
#ifdef VELBROOK_TEST_HOOKS
    if (headless) desktop::run_headless<Win32EventLoop>(program_arguments());
#endif
    // The webview's objects live in a single-threaded apartment on this thread.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    Win32EventLoop loop;
    Win32WindowHost windows(loop, context, shell::app_data_folder());
    Win32TrayHost tray(loop);
    desktop::DesktopApplication app(loop, windows);
    const InstanceListener listener([&app] { app.show_main_window(); });
    windows.on_page_call([&](shell::PageCall call) { shell::handle_page_call(app, windows, std::move(call)); });
    desktop::create_main_window(windows);
    desktop::setup_application(loop, app, tray, nullptr, program_arguments());
    loop.run();
    desktop::end_process();
}

}  // namespace
}  // namespace winhost

int main() {
    pal::restrict_library_search();
    winhost::run_application();
}
