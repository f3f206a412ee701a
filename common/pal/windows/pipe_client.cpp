#include "../pipe_client.hpp"

#include <algorithm>

#include "ipc/pipe_name.hpp"
#include "win_error.hpp"

namespace pal {
namespace {

using windows::last_error;

HANDLE handle_of(NativeHandle handle) { return reinterpret_cast<HANDLE>(handle); }

// A failed transfer: the service's end closed, or another failure.
std::error_code transfer_error(DWORD error) {
    if (error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED || error == ERROR_NO_DATA) {
        return std::make_error_code(std::errc::broken_pipe);
    }
    return windows::error_from(error);
}

// One overlapped read or write of at most `size` bytes, finished or
// cancelled by the deadline; the bytes moved.
template <class Start>
std::expected<DWORD, std::error_code> transfer(HANDLE pipe, PipeConnection::Deadline deadline, Start start) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (overlapped.hEvent == nullptr) return std::unexpected(last_error());
    struct CloseEvent {
        HANDLE event;
        ~CloseEvent() { ::CloseHandle(event); }
    } close_event{overlapped.hEvent};

    if (!start(&overlapped)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_MORE_DATA) return static_cast<DWORD>(overlapped.InternalHigh);
        if (error != ERROR_IO_PENDING) return std::unexpected(transfer_error(error));
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const DWORD wait = static_cast<DWORD>(std::clamp<long long>(left.count(), 0, 0x7fffffff));
    const bool timed_out = ::WaitForSingleObject(overlapped.hEvent, wait) != WAIT_OBJECT_0;
    if (timed_out) ::CancelIoEx(pipe, &overlapped);
    DWORD moved = 0;
    if (!::GetOverlappedResult(pipe, &overlapped, &moved, TRUE)) {
        const DWORD error = ::GetLastError();
        // A message longer than the read: the rest comes with the next one.
        if (error == ERROR_MORE_DATA) return moved;
        if (error == ERROR_OPERATION_ABORTED && timed_out) return std::unexpected(std::make_error_code(std::errc::timed_out));
        return std::unexpected(transfer_error(error));
    }
    return moved;
}

}  // namespace

PipeConnection::~PipeConnection() {
    if (handle_ != no_native_handle) ::CloseHandle(handle_of(handle_));
}

std::expected<void, std::error_code> PipeConnection::write_all(std::string_view bytes, Deadline deadline) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD size = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
        auto written = transfer(handle_of(handle_), deadline, [&](OVERLAPPED* overlapped) {
            return ::WriteFile(handle_of(handle_), bytes.data() + done, size, nullptr, overlapped) != 0;
        });
        if (!written) return std::unexpected(written.error());
        done += *written;
    }
    return {};
}

std::expected<void, std::error_code> PipeConnection::read_exact(char* into, std::size_t size, Deadline deadline) {
    std::size_t done = 0;
    while (done < size) {
        const DWORD part = static_cast<DWORD>(std::min<std::size_t>(size - done, 1 << 20));
        auto read = transfer(handle_of(handle_), deadline, [&](OVERLAPPED* overlapped) {
            return ::ReadFile(handle_of(handle_), into + done, part, nullptr, overlapped) != 0;
        });
        if (!read) return std::unexpected(read.error());
        if (*read == 0) return std::unexpected(std::make_error_code(std::errc::broken_pipe));
        done += *read;
    }
    return {};
}

std::wstring pipe_path() {
#ifdef VELBROOK_TEST_HOOKS
    if (const wchar_t* name = ::_wgetenv(L"VELBROOK_TEST_PIPE_NAME"); name != nullptr && *name != L'\0') return name;
#endif
    return windows::widen(ipc::pipe_name);
}

std::expected<PipeConnection, PipeOpenError> open_pipe() {
    const std::wstring name = pipe_path();
    // Reading and writing data is all the pipe grants its users (the generic
    // write right would ask for more). The server learns who connects, but
    // may not act as the client.
    const HANDLE pipe = ::CreateFileW(name.c_str(), GENERIC_READ | FILE_WRITE_DATA, 0, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        return std::unexpected(PipeOpenError{windows::error_from(error), error == ERROR_PIPE_BUSY});
    }
    return PipeConnection(reinterpret_cast<NativeHandle>(pipe));
}

}  // namespace pal
