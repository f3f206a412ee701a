#include "../tcp_table.hpp"

#include <winsock2.h>
#include <ws2ipdef.h>
#include <windows.h>
#include <iphlpapi.h>
#include <tcpestats.h>

#include <algorithm>
#include <string>

#include "win_error.hpp"

namespace pal {
namespace {

// The table can grow between the size query and the read: each try asks
// for half as much again as the size last reported, so a table that keeps
// growing on a busy machine still fits within a few tries.
constexpr int table_tries = 4;

MIB_TCPROW native_row(const TcpRow& row) {
    MIB_TCPROW native{};
    native.dwState = MIB_TCP_STATE_ESTAB;
    native.dwLocalAddr = row.local_address;
    native.dwLocalPort = ::htons(row.local_port);
    native.dwRemoteAddr = row.remote_address;
    native.dwRemotePort = ::htons(row.remote_port);
    return native;
}

TcpRow row_of(const MIB_TCPROW_OWNER_PID& native) {
    return TcpRow{
        .established = native.dwState == MIB_TCP_STATE_ESTAB,
        .local_address = native.dwLocalAddr,
        .local_port = ::ntohs(static_cast<u_short>(native.dwLocalPort)),
        .remote_address = native.dwRemoteAddr,
        .remote_port = ::ntohs(static_cast<u_short>(native.dwRemotePort)),
        .owning_pid = native.dwOwningPid,
    };
}

}  // namespace

std::expected<std::vector<TcpRow>, std::error_code> read_tcp_table(std::span<const std::uint32_t> remote_addresses) {
    std::string buffer;
    DWORD size = 0;
    DWORD status = ERROR_INSUFFICIENT_BUFFER;
    for (int i = 0; i < table_tries && status == ERROR_INSUFFICIENT_BUFFER; ++i) {
        buffer.resize(size + size / 2);
        size = static_cast<DWORD>(buffer.size());
        status = ::GetExtendedTcpTable(buffer.empty() ? nullptr : buffer.data(), &size, FALSE, AF_INET,
                                       TCP_TABLE_OWNER_PID_ALL, 0);
    }
    if (status != NO_ERROR) return std::unexpected(windows::error_from(status));
    const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.data());
    std::vector<TcpRow> rows;
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const TcpRow row = row_of(table->table[i]);
        if (std::find(remote_addresses.begin(), remote_addresses.end(), row.remote_address) != remote_addresses.end()) {
            rows.push_back(row);
        }
    }
    return rows;
}

void enable_sent_bytes_statistics(const TcpRow& row) {
    MIB_TCPROW native = native_row(row);
    TCP_ESTATS_DATA_RW_v0 enable{TRUE};
    ::SetPerTcpConnectionEStats(&native, TcpConnectionEstatsData, reinterpret_cast<PUCHAR>(&enable), 0, sizeof enable,
                                0);
}

std::optional<std::uint64_t> sent_data_bytes(const TcpRow& row) {
    MIB_TCPROW native = native_row(row);
    TCP_ESTATS_DATA_RW_v0 enabled{};
    TCP_ESTATS_DATA_ROD_v0 data{};
    if (::GetPerTcpConnectionEStats(&native, TcpConnectionEstatsData, reinterpret_cast<PUCHAR>(&enabled), 0,
                                    sizeof enabled, nullptr, 0, 0, reinterpret_cast<PUCHAR>(&data), 0,
                                    sizeof data) != NO_ERROR ||
        !enabled.EnableCollection) {
        return std::nullopt;
    }
    return data.DataBytesOut;
}

bool sent_bytes_statistics_available() {
    // Wine's system library is the one that names its own version.
    const HMODULE system = ::GetModuleHandleW(L"ntdll.dll");
    const bool wine = system != nullptr && ::GetProcAddress(system, "wine_get_version") != nullptr;
    const HMODULE helper = ::GetModuleHandleW(L"iphlpapi.dll");
    return !wine && helper != nullptr && ::GetProcAddress(helper, "GetPerTcpConnectionEStats") != nullptr;
}

std::uint32_t current_process_id() { return ::GetCurrentProcessId(); }

}  // namespace pal
