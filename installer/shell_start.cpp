// shell-start.exe PROGRAM [ARGUMENTS]: has the desktop shell (the signed-in
// user's Explorer) start PROGRAM with ARGUMENTS, the rest of the command line
// as given. The installer runs elevated, and a program it started itself
// would run elevated too (or as the account whose password was typed); one
// the shell starts runs as the user at the desktop, unelevated.
//
// Exits 0 once the shell took the start, else 1 with the reason on standard
// error; it never starts the program itself.

#include <windows.h>
#include <exdisp.h>
#include <shldisp.h>
#include <shlguid.h>
#include <shlobj.h>

#include <cstdio>
#include <string>

namespace {

// Releases a COM pointer at the end of its scope.
template <class Interface>
struct Held {
    Interface* pointer = nullptr;
    ~Held() {
        if (pointer != nullptr) pointer->Release();
    }
    Interface** out() { return &pointer; }
    Interface* operator->() const { return pointer; }
};

// The command line after its first `tokens` arguments, as the C runtime
// splits them (a quoted argument runs to its closing quote).
const wchar_t* after_arguments(const wchar_t* line, int tokens) {
    for (int i = 0; i < tokens; ++i) {
        while (*line == L' ' || *line == L'\t') ++line;
        bool quoted = false;
        while (*line != L'\0' && (quoted || (*line != L' ' && *line != L'\t'))) {
            if (*line == L'"') quoted = !quoted;
            ++line;
        }
    }
    while (*line == L' ' || *line == L'\t') ++line;
    return line;
}

// The argument at the start of `text`, its quotes taken off.
std::wstring argument_at(const wchar_t* text) {
    std::wstring argument(text, after_arguments(text, 1));
    while (!argument.empty() && (argument.back() == L' ' || argument.back() == L'\t')) argument.pop_back();
    std::erase(argument, L'"');
    return argument;
}

int fail(const char* step, HRESULT result) {
    std::fprintf(stderr, "the desktop shell cannot start the program: %s (0x%08lX)\n", step,
                 static_cast<unsigned long>(result));
    return 1;
}

// The desktop window's shell folder view, and through it the shell's own
// automation object, which starts programs in the shell's process.
int start_through_shell(const std::wstring& program, const std::wstring& arguments) {
    Held<IShellWindows> windows;
    HRESULT result = CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER, IID_IShellWindows,
                                      reinterpret_cast<void**>(windows.out()));
    if (FAILED(result)) return fail("no shell windows", result);
    VARIANT desktop_location, empty;
    VariantInit(&desktop_location);
    VariantInit(&empty);
    desktop_location.vt = VT_I4;
    desktop_location.lVal = CSIDL_DESKTOP;
    long window = 0;
    Held<IDispatch> desktop;
    result = windows->FindWindowSW(&desktop_location, &empty, SWC_DESKTOP, &window, SWFO_NEEDDISPATCH, desktop.out());
    if (result != S_OK || desktop.pointer == nullptr) return fail("no desktop window", FAILED(result) ? result : E_FAIL);
    Held<IServiceProvider> services;
    result = desktop->QueryInterface(IID_IServiceProvider, reinterpret_cast<void**>(services.out()));
    if (FAILED(result)) return fail("no desktop services", result);
    Held<IShellBrowser> browser;
    result = services->QueryService(SID_STopLevelBrowser, IID_IShellBrowser, reinterpret_cast<void**>(browser.out()));
    if (FAILED(result)) return fail("no desktop browser", result);
    Held<IShellView> view;
    result = browser->QueryActiveShellView(view.out());
    if (FAILED(result)) return fail("no desktop view", result);
    Held<IDispatch> background;
    result = view->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch, reinterpret_cast<void**>(background.out()));
    if (FAILED(result)) return fail("no desktop folder view", result);
    Held<IShellFolderViewDual> folder_view;
    result = background->QueryInterface(IID_IShellFolderViewDual, reinterpret_cast<void**>(folder_view.out()));
    if (FAILED(result)) return fail("no desktop folder view", result);
    Held<IDispatch> application;
    result = folder_view->get_Application(application.out());
    if (FAILED(result)) return fail("no shell application", result);
    Held<IShellDispatch2> shell;
    result = application->QueryInterface(IID_IShellDispatch2, reinterpret_cast<void**>(shell.out()));
    if (FAILED(result)) return fail("no shell application", result);

    BSTR file = SysAllocString(program.c_str());
    VARIANT parameters, directory, operation, show;
    VariantInit(&parameters);
    parameters.vt = VT_BSTR;
    parameters.bstrVal = SysAllocString(arguments.c_str());
    VariantInit(&directory);
    directory.vt = VT_BSTR;
    directory.bstrVal = SysAllocString(program.substr(0, program.find_last_of(L'\\') + 1).c_str());
    VariantInit(&operation);
    operation.vt = VT_BSTR;
    operation.bstrVal = SysAllocString(L"open");
    VariantInit(&show);
    show.vt = VT_I4;
    show.lVal = SW_SHOWNORMAL;
    result = shell->ShellExecute(file, parameters, directory, operation, show);
    SysFreeString(file);
    VariantClear(&parameters);
    VariantClear(&directory);
    VariantClear(&operation);
    if (FAILED(result)) return fail("the start was refused", result);
    return 0;
}

}  // namespace

int main() {
    const wchar_t* line = GetCommandLineW();
    const wchar_t* program = after_arguments(line, 1);
    if (*program == L'\0') {
        std::fputs("usage: shell-start PROGRAM [ARGUMENTS]\n", stderr);
        return 2;
    }
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return fail("COM cannot start", E_FAIL);
    const int code = start_through_shell(argument_at(program), after_arguments(line, 2));
    CoUninitialize();
    return code;
}
