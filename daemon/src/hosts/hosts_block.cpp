#include "hosts/hosts_block.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>

#include "hosts/broker_domains.hpp"
#include "hosts/hosts_text.hpp"
#include "pal/hosts_file.hpp"
#include "pal/process.hpp"
#include "pal/read_file.hpp"

namespace vb {
namespace {

// Held for every read-modify-write of the file; taken before access_hosts_mutex.
std::mutex hosts_lock;

std::mutex access_hosts_mutex;
std::set<std::string> access_hosts;

std::atomic<bool> detector_is_listening{false};
std::atomic<bool> pointed_at_detector{false};

void flush_dns_cache() { (void)pal::run_process(pal::system_tool("ipconfig"), {"/flushdns"}, pal::ChildStreams::discard); }

// Writes `wanted` unless it is the file's text already: an unchanged file
// keeps its bytes (a UTF-16 file its encoding), its read-only flag and the
// DNS cache. True when it wrote.
std::expected<bool, std::string> write_if_changed(const std::string& text, const std::string& wanted) {
    if (wanted == text) return false;
    if (auto written = write_hosts_file(wanted); !written) return std::unexpected(written.error());
    return true;
}

void replace_access_hosts(std::set<std::string> hosts) {
    std::lock_guard guard(access_hosts_mutex);
    access_hosts = std::move(hosts);
}

}  // namespace

std::expected<std::string, std::string> read_hosts_file() {
    auto bytes = pal::read_whole_file(pal::hosts_file_path());
    if (!bytes) return std::unexpected(bytes.error().message());
    return hosts_file_text(std::move(*bytes));
}

std::expected<void, std::string> write_hosts_file(const std::string& text) {
    (void)pal::run_process(pal::system_tool("attrib"), {"-R", pal::hosts_file_path().string()}, pal::ChildStreams::discard);
    if (auto written = pal::replace_hosts_file(text); !written) return std::unexpected(written.error().message());
    return {};
}

std::expected<void, std::string> write_hosts_block() {
    std::lock_guard guard(hosts_lock);
    std::vector<std::string> hosts;
    {
        std::lock_guard access(access_hosts_mutex);
        hosts.assign(access_hosts.begin(), access_hosts.end());
    }
    auto text = read_hosts_file();
    if (!text) return std::unexpected(text.error());
    const bool listening = detector_is_listening;
    const std::string_view address = listening ? detector_address : blackhole_address;
    const std::string wanted =
        hosts.empty() ? strip_hosts_block(*text) : with_hosts_block(*text, render_hosts_block(address, hosts));
    const auto written = write_if_changed(*text, wanted);
    if (!written) return std::unexpected(written.error());
    pointed_at_detector = !hosts.empty() && listening;
    if (*written) flush_dns_cache();
    return {};
}

std::expected<void, std::string> reconcile_access_hosts(const std::vector<std::string>& broker_keys) {
    std::set<std::string> hosts;
    for (const auto& key : broker_keys) {
        for (const BrokerDomains& row : broker_domain_table()) {
            if (row.key == key) hosts.insert(row.domains.begin(), row.domains.end());
        }
    }
    replace_access_hosts(std::move(hosts));
    return write_hosts_block();
}

std::expected<bool, std::string> point_hosts_block() {
    std::lock_guard guard(hosts_lock);
    auto text = read_hosts_file();
    if (!text) return std::unexpected(text.error());
    std::vector<std::string> hosts = parse_hosts_block(*text);
    const std::vector<std::string> kept = filter_broker_domains(hosts);
    replace_access_hosts({kept.begin(), kept.end()});
    if (!has_block_header(*text)) return false;
    if (hosts.empty()) hosts.assign(tradovate_web_domains.begin(), tradovate_web_domains.end());
    const std::string pointed = with_hosts_block(*text, render_hosts_block(detector_address, hosts));
    const auto written = write_if_changed(*text, pointed);
    if (!written) return std::unexpected(written.error());
    if (*written) flush_dns_cache();
    pointed_at_detector = true;
    return true;
}

void blackhole_hosts_block() {
    std::lock_guard guard(hosts_lock);
    auto text = read_hosts_file();
    if (!text) return;
    const std::vector<std::string> hosts = parse_hosts_block(*text);
    if (hosts.empty()) return;
    const std::string blackholed = with_hosts_block(*text, render_hosts_block(blackhole_address, hosts));
    const auto written = write_if_changed(*text, blackholed);
    if (!written) return;
    pointed_at_detector = false;
    if (*written) flush_dns_cache();
}

bool hosts_block_present() {
    auto text = read_hosts_file();
    return text && tradovate_hosts_blocked(*text);
}

bool hosts_pointed_at_detector() { return pointed_at_detector; }

bool tradovate_site_redirected(std::string_view host) {
    if (!pointed_at_detector) return false;
    if (std::find(tradovate_web_domains.begin(), tradovate_web_domains.end(), host) == tradovate_web_domains.end()) {
        return false;
    }
    auto text = read_hosts_file();
    return text && section_sends(*text, host, detector_address);
}

void set_detector_listening(bool listening) { detector_is_listening = listening; }

bool detector_listening() { return detector_is_listening; }

}  // namespace vb
