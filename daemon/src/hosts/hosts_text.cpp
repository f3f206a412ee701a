#include "hosts/hosts_text.hpp"

#include <algorithm>
#include <cstdint>
#include <set>

#include "hosts/broker_domains.hpp"
#include "text/unicode.hpp"

namespace vb {
namespace {

// Calls `visit` with each line of the text without its line end (split at
// LF, one CR before the LF dropped; no empty line after a final LF) until it
// returns false. Keeps no list of the lines: a file of many short lines costs
// no memory beyond its text.
template <class Visit>
void for_each_line(std::string_view text, Visit&& visit) {
    while (!text.empty()) {
        const auto lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        if (!visit(line) || lf == std::string_view::npos) return;
        text.remove_prefix(lf + 1);
    }
}

bool is_header_line(std::string_view line) {
    const std::string_view trimmed = text::trim_unicode(line);
    return trimmed.starts_with("# Velbrook") && trimmed.ends_with("DO NOT EDIT THIS SECTION");
}

bool is_end_marker(std::string_view line) { return text::trim_unicode(line) == hosts_end_marker; }

std::size_t utf8_length(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

// The fields of a line separated by runs of Unicode white space.
std::vector<std::string_view> split_fields(std::string_view text) {
    std::vector<std::string_view> fields;
    std::size_t start = std::string_view::npos;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = std::min(utf8_length(static_cast<unsigned char>(text[i])), text.size() - i);
        const bool space = text::trim_unicode(text.substr(i, length)).empty();
        if (space && start != std::string_view::npos) {
            fields.push_back(text.substr(start, i - start));
            start = std::string_view::npos;
        } else if (!space && start == std::string_view::npos) {
            start = i;
        }
        i += length;
    }
    if (start != std::string_view::npos) fields.push_back(text.substr(start));
    return fields;
}

bool is_host_name(std::string_view host) {
    return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    });
}

std::optional<std::string_view> valid_entry_host(std::string_view line) {
    const auto fields = split_fields(line);
    if (fields.size() != 2) return std::nullopt;
    if (fields[0] != blackhole_address && fields[0] != detector_address) return std::nullopt;
    if (!is_host_name(fields[1])) return std::nullopt;
    return fields[1];
}

// The lines of the first section, header excluded, up to its end marker
// (or the end of the text); `complete` tells whether the marker was met.
struct FirstSection {
    std::vector<std::string_view> lines;
    bool complete = false;
};

FirstSection first_section(std::string_view text) {
    FirstSection section;
    bool inside = false;
    for_each_line(text, [&](std::string_view line) {
        if (is_header_line(line)) {
            inside = true;
            return true;
        }
        if (!inside) return true;
        if (is_end_marker(line)) {
            section.complete = true;
            return false;
        }
        section.lines.push_back(line);
        return true;
    });
    return section;
}

std::optional<std::string> section_entry_address(const FirstSection& section, std::string_view host) {
    for (const std::string_view line : section.lines) {
        const auto fields = split_fields(line);
        if (fields.size() == 2 && fields[1] == host) return std::string(fields[0]);
    }
    return std::nullopt;
}

}  // namespace

std::string decode_hosts_bytes(std::string_view bytes) {
    if (bytes.starts_with("\xFF\xFE")) return text::lossy_utf16(bytes.substr(2), true);
    if (bytes.starts_with("\xFE\xFF")) return text::lossy_utf16(bytes.substr(2), false);
    return text::lossy_utf8(bytes);
}

std::string hosts_file_text(std::string bytes) {
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) return decode_hosts_bytes(bytes);
    return bytes;
}

bool has_block_header(std::string_view text) {
    bool found = false;
    for_each_line(text, [&](std::string_view line) { return !(found = is_header_line(line)); });
    return found;
}

std::string strip_hosts_block(std::string_view text, std::size_t room) {
    std::string kept;
    kept.reserve(text.size() + room);
    if (!has_block_header(text)) return kept.append(text);
    bool inside = false;
    for_each_line(text, [&](std::string_view line) {
        if (is_header_line(line)) {
            inside = true;
        } else if (inside) {
            if (is_end_marker(line)) inside = false;
        } else {
            kept.append(line);
            kept += '\n';
        }
        return true;
    });
    return kept;
}

std::vector<std::string> parse_hosts_block(std::string_view text) {
    std::set<std::string> hosts;
    for (const std::string_view line : first_section(text).lines) {
        if (auto host = valid_entry_host(line)) hosts.emplace(*host);
    }
    return {hosts.begin(), hosts.end()};
}

std::optional<std::string> block_entry_address(std::string_view text, std::string_view host) {
    return section_entry_address(first_section(text), host);
}

bool section_sends(std::string_view text, std::string_view host, std::string_view address) {
    const FirstSection section = first_section(text);
    return section.complete && section_entry_address(section, host) == std::optional<std::string>(address);
}

bool tradovate_hosts_blocked(std::string_view text) {
    const FirstSection section = first_section(text);
    if (!section.complete) return false;
    return std::all_of(tradovate_web_domains.begin(), tradovate_web_domains.end(), [&](std::string_view host) {
        const auto address = section_entry_address(section, host);
        return address && (*address == blackhole_address || *address == detector_address);
    });
}

std::string render_hosts_block(std::string_view address, const std::vector<std::string>& hosts) {
    std::string section(hosts_header_line);
    section += '\n';
    for (const auto& host : hosts) {
        section.append(address);
        section += ' ';
        section.append(host);
        section += '\n';
    }
    section.append(hosts_end_marker);
    return section;
}

std::string compose_hosts_file(std::string stripped, std::string_view section) {
    const std::string_view trimmed = text::trim_unicode(stripped);
    const std::size_t end = trimmed.empty() ? 0 : static_cast<std::size_t>(trimmed.data() + trimmed.size() - stripped.data());
    stripped.resize(end);
    stripped += '\n';
    stripped.append(section);
    stripped += '\n';
    return stripped;
}

std::string with_hosts_block(std::string_view text, std::string_view section) {
    return compose_hosts_file(strip_hosts_block(text, section.size() + 2), section);
}

}  // namespace vb
