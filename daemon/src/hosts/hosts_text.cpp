#include "hosts/hosts_text.hpp"

#include <algorithm>
#include <cstdint>
#include <set>

#include "hosts/broker_domains.hpp"
#include "text/unicode.hpp"

namespace vb {
namespace {

// The lines of the text without their line ends: split at LF, one CR before
// the LF dropped; no empty line after a final LF.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (lf == std::string_view::npos) break;
        text.remove_prefix(lf + 1);
    }
    return lines;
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
    for (const std::string_view line : split_lines(text)) {
        if (is_header_line(line)) {
            inside = true;
            continue;
        }
        if (!inside) continue;
        if (is_end_marker(line)) {
            section.complete = true;
            break;
        }
        section.lines.push_back(line);
    }
    return section;
}

}  // namespace

std::string decode_hosts_bytes(std::string_view bytes) {
    if (bytes.starts_with("\xFF\xFE")) return text::lossy_utf16(bytes.substr(2), true);
    if (bytes.starts_with("\xFE\xFF")) return text::lossy_utf16(bytes.substr(2), false);
    return text::lossy_utf8(bytes);
}

std::string hosts_file_text(std::string_view bytes) {
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) return decode_hosts_bytes(bytes);
    return std::string(bytes);
}

bool has_block_header(std::string_view text) {
    const auto lines = split_lines(text);
    return std::any_of(lines.begin(), lines.end(), is_header_line);
}

std::string strip_hosts_block(std::string_view text) {
    if (!has_block_header(text)) return std::string(text);
    std::string kept;
    bool inside = false;
    for (const std::string_view line : split_lines(text)) {
        if (is_header_line(line)) {
            inside = true;
        } else if (inside) {
            if (is_end_marker(line)) inside = false;
        } else {
            kept.append(line);
            kept += '\n';
        }
    }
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
    for (const std::string_view line : first_section(text).lines) {
        const auto fields = split_fields(line);
        if (fields.size() == 2 && fields[1] == host) return std::string(fields[0]);
    }
    return std::nullopt;
}

bool section_sends(std::string_view text, std::string_view host, std::string_view address) {
    return first_section(text).complete && block_entry_address(text, host) == std::optional<std::string>(address);
}

bool tradovate_hosts_blocked(std::string_view text) {
    if (!first_section(text).complete) return false;
    return std::all_of(tradovate_web_domains.begin(), tradovate_web_domains.end(), [&](std::string_view host) {
        const auto address = block_entry_address(text, host);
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

std::string compose_hosts_file(std::string_view stripped, std::string_view section) {
    const std::string_view trimmed = text::trim_unicode(stripped);
    const std::size_t end = trimmed.empty() ? 0 : static_cast<std::size_t>(trimmed.data() + trimmed.size() - stripped.data());
    std::string file(stripped.substr(0, end));
    file += '\n';
    file.append(section);
    file += '\n';
    return file;
}

}  // namespace vb
