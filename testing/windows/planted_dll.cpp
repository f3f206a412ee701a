// Test-only: a library planted under the name of one the service imports
// (bcrypt.dll, of which it takes BCryptGenRandom alone). Loaded into a
// process, it appends that process's program path to
// C:\tests\planted-dll-loaded.txt; it serves random bytes from the system as
// the real library would, so the process runs on.

#include <windows.h>

#include <ntsecapi.h>

namespace {

void note_loaded() {
    char program[MAX_PATH];
    const DWORD length = ::GetModuleFileNameA(nullptr, program, MAX_PATH);
    const HANDLE marker = ::CreateFileW(L"C:\\tests\\planted-dll-loaded.txt", FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (marker == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    ::WriteFile(marker, program, length, &written, nullptr);
    ::WriteFile(marker, "\n", 1, &written, nullptr);
    ::CloseHandle(marker);
}

}  // namespace

extern "C" __declspec(dllexport) LONG WINAPI BCryptGenRandom(void*, PUCHAR buffer, ULONG size, ULONG) {
    return RtlGenRandom(buffer, size) ? 0 : static_cast<LONG>(0xC0000001L);
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) note_loaded();
    return TRUE;
}
