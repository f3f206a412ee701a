#include "../tcp_table.hpp"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "json/record.hpp"

namespace pal::test_table {

// One row of the test table file.
struct FakeRow {
    std::string local;
    std::string remote;
    bool established = true;
    std::uint32_t pid = 0;
    std::optional<std::uint64_t> sent_bytes;
};

}  // namespace pal::test_table

template <>
struct json::Record<pal::test_table::FakeRow> {
    using R = pal::test_table::FakeRow;
    static constexpr std::string_view name = "TcpRow";
    static constexpr auto members = std::tuple{
        json::required("local", &R::local),
        json::required("remote", &R::remote),
        json::defaulted("established", &R::established),
        json::defaulted("pid", &R::pid),
        json::optional("sent_bytes", &R::sent_bytes),
    };
};

namespace pal {
namespace {

namespace fs = std::filesystem;
using test_table::FakeRow;

constexpr unsigned linux_established = 1;  // TCP_ESTABLISHED in /proc/net/tcp's "st" column

std::optional<std::string> fake_table_path() {
    const char* path = std::getenv("VELBROOK_TCP_TABLE");
    if (path == nullptr || *path == '\0') return std::nullopt;
    return std::string(path);
}

std::optional<std::string> read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return std::move(text).str();
}

std::error_code last_error(int fallback = EIO) { return {errno != 0 ? errno : fallback, std::generic_category()}; }

bool parse_endpoint(std::string_view text, std::uint32_t& address, std::uint16_t& port) {
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return false;
    const std::string host(text.substr(0, colon));
    in_addr parsed{};
    if (::inet_pton(AF_INET, host.c_str(), &parsed) != 1) return false;
    const auto digits = text.substr(colon + 1);
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (ec != std::errc{} || end != digits.data() + digits.size()) return false;
    address = parsed.s_addr;
    return true;
}

std::expected<std::vector<FakeRow>, std::error_code> read_fake_rows(const std::string& path) {
    const auto text = read_text(path);
    if (!text) return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
    auto rows = json::from_text<std::vector<FakeRow>>(*text);
    if (!rows) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    return *rows;
}

std::optional<TcpRow> fake_row(const FakeRow& fake) {
    TcpRow row;
    row.established = fake.established;
    row.owning_pid = fake.pid;
    if (!parse_endpoint(fake.local, row.local_address, row.local_port)) return std::nullopt;
    if (!parse_endpoint(fake.remote, row.remote_address, row.remote_port)) return std::nullopt;
    return row;
}

bool wanted(const TcpRow& row, std::span<const std::uint32_t> remote_addresses) {
    return std::find(remote_addresses.begin(), remote_addresses.end(), row.remote_address) != remote_addresses.end();
}

// Socket inode to owning process, for the inodes asked only: every readable
// process's open files are looked through until all are found.
std::map<std::uint64_t, std::uint32_t> socket_owners(std::vector<std::uint64_t> inodes) {
    std::map<std::uint64_t, std::uint32_t> owners;
    std::error_code ec;
    for (fs::directory_iterator proc("/proc", ec), end; !ec && proc != end && owners.size() < inodes.size();
         proc.increment(ec)) {
        const std::string name = proc->path().filename().string();
        std::uint32_t pid = 0;
        const auto [last, parsed] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (parsed != std::errc{} || last != name.data() + name.size()) continue;
        std::error_code fd_ec;
        for (fs::directory_iterator fd(proc->path() / "fd", fd_ec), fd_end; !fd_ec && fd != fd_end; fd.increment(fd_ec)) {
            std::error_code link_ec;
            const std::string target = fs::read_symlink(fd->path(), link_ec).string();
            if (link_ec || !target.starts_with("socket:[") || !target.ends_with("]")) continue;
            std::uint64_t inode = 0;
            const char* first = target.data() + 8;
            if (std::from_chars(first, target.data() + target.size() - 1, inode).ec != std::errc{}) continue;
            if (std::find(inodes.begin(), inodes.end(), inode) != inodes.end()) owners.emplace(inode, pid);
        }
    }
    return owners;
}

template <class T>
bool parse_hex(std::string_view text, T& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    return ec == std::errc{} && end == text.data() + text.size();
}

bool parse_hex_endpoint(std::string_view text, std::uint32_t& address, std::uint16_t& port) {
    const auto colon = text.find(':');
    if (colon != 8) return false;
    return parse_hex(text.substr(0, colon), address) && parse_hex(text.substr(colon + 1), port);
}

// The kernel's count of data bytes sent on the connection, asked through
// the socket-diagnostics netlink for that one connection.
std::optional<std::uint64_t> kernel_sent_bytes(const TcpRow& row) {
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) return std::nullopt;
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.request.sdiag_family = AF_INET;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_ext = 1u << (INET_DIAG_INFO - 1);
    message.request.idiag_states = ~0u;
    message.request.id.idiag_sport = htons(row.local_port);
    message.request.id.idiag_dport = htons(row.remote_port);
    message.request.id.idiag_src[0] = row.local_address;
    message.request.id.idiag_dst[0] = row.remote_address;
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    std::optional<std::uint64_t> sent;
    alignas(nlmsghdr) char buffer[8192];
    if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
        static_cast<ssize_t>(sizeof message)) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        const auto* answer = reinterpret_cast<const nlmsghdr*>(buffer);
        if (got > 0 && NLMSG_OK(answer, static_cast<unsigned>(got)) && answer->nlmsg_type == SOCK_DIAG_BY_FAMILY) {
            const auto* diag = static_cast<const inet_diag_msg*>(NLMSG_DATA(answer));
            int left = static_cast<int>(answer->nlmsg_len - NLMSG_LENGTH(sizeof *diag));
            for (auto* attribute = reinterpret_cast<const rtattr*>(diag + 1); RTA_OK(attribute, left);
                 attribute = RTA_NEXT(attribute, left)) {
                if (attribute->rta_type != INET_DIAG_INFO) continue;
                constexpr std::size_t needed = offsetof(tcp_info, tcpi_bytes_sent) + sizeof(std::uint64_t);
                if (RTA_PAYLOAD(attribute) < needed) break;  // a kernel too old to count sent bytes
                tcp_info info{};
                std::copy_n(static_cast<const char*>(RTA_DATA(attribute)), needed, reinterpret_cast<char*>(&info));
                sent = info.tcpi_bytes_sent;
            }
        }
    }
    ::close(fd);
    return sent;
}

}  // namespace

std::vector<ProcTcpRow> parse_proc_net_tcp(std::string_view text) {
    std::vector<ProcTcpRow> rows;
    std::istringstream lines{std::string(text)};
    std::string line;
    std::getline(lines, line);  // the column heads
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode)) {
            continue;
        }
        ProcTcpRow parsed;
        unsigned state_code = 0;
        if (!parse_hex_endpoint(local, parsed.row.local_address, parsed.row.local_port) ||
            !parse_hex_endpoint(remote, parsed.row.remote_address, parsed.row.remote_port) ||
            !parse_hex(state, state_code) ||
            std::from_chars(inode.data(), inode.data() + inode.size(), parsed.inode).ec != std::errc{}) {
            continue;
        }
        parsed.row.established = state_code == linux_established;
        rows.push_back(parsed);
    }
    return rows;
}

std::expected<std::vector<TcpRow>, std::error_code> read_tcp_table(std::span<const std::uint32_t> remote_addresses) {
    std::vector<TcpRow> rows;
    if (const auto fake_path = fake_table_path()) {
        auto fakes = read_fake_rows(*fake_path);
        if (!fakes) return std::unexpected(fakes.error());
        for (const FakeRow& fake : *fakes) {
            const auto row = fake_row(fake);
            if (row && wanted(*row, remote_addresses)) rows.push_back(*row);
        }
        return rows;
    }
    errno = 0;
    const auto text = read_text("/proc/net/tcp");
    if (!text) return std::unexpected(last_error());
    std::vector<ProcTcpRow> matching;
    std::vector<std::uint64_t> inodes;
    for (const ProcTcpRow& parsed : parse_proc_net_tcp(*text)) {
        if (!wanted(parsed.row, remote_addresses)) continue;
        matching.push_back(parsed);
        if (parsed.inode != 0) inodes.push_back(parsed.inode);
    }
    const auto owners = inodes.empty() ? std::map<std::uint64_t, std::uint32_t>{} : socket_owners(inodes);
    for (ProcTcpRow& parsed : matching) {
        if (const auto owner = owners.find(parsed.inode); owner != owners.end()) parsed.row.owning_pid = owner->second;
        rows.push_back(parsed.row);
    }
    return rows;
}

void enable_sent_bytes_statistics(const TcpRow&) {}

std::optional<std::uint64_t> sent_data_bytes(const TcpRow& row) {
    if (const auto fake_path = fake_table_path()) {
        auto fakes = read_fake_rows(*fake_path);
        if (!fakes) return std::nullopt;
        for (const FakeRow& fake : *fakes) {
            if (fake_row(fake) == row) return fake.sent_bytes;
        }
        return std::nullopt;
    }
    return kernel_sent_bytes(row);
}

bool sent_bytes_statistics_available() { return true; }

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

}  // namespace pal
