#pragma once
// The text of the hosts file and the managed section in it: decoding the
// file's bytes, finding, reading, removing and rendering the section. Pure
// functions; the file itself is handled by hosts_block.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vb {

inline constexpr std::string_view hosts_header_line = "# Velbrook \u2014 DO NOT EDIT THIS SECTION";
inline constexpr std::string_view hosts_end_marker = "# End Velbrook";
inline constexpr std::string_view blackhole_address = "0.0.0.0";
inline constexpr std::string_view detector_address = "127.0.0.1";

// The file's bytes as UTF-8 text: UTF-16 by its byte-order mark (FF FE little-,
// FE FF big-endian; the mark dropped, an odd last byte ignored), else UTF-8.
// Invalid sequences and unpaired surrogates become U+FFFD.
std::string decode_hosts_bytes(std::string_view bytes);

// The file's bytes as the text the service edits and writes back: a UTF-16
// file (by its byte-order mark) decoded as above; any other file's bytes
// unchanged, so that bytes of the user's lines that are not valid UTF-8 (a
// comment in a legacy code page) are written back as they were. The readers
// below take such a byte for one character that is not white space.
std::string hosts_file_text(std::string bytes);

// Whether any line is a section header.
bool has_block_header(std::string_view text);

// The text without its sections; each kept line ends with LF. A text without
// a header comes back unchanged. A section without an end marker runs to the
// end of the text. `room`: capacity kept beyond the text's size for what the
// caller adds (a section), so that adding it copies nothing.
std::string strip_hosts_block(std::string_view text, std::size_t room = 0);

// The hosts of the first section's valid entries, sorted, without duplicates.
std::vector<std::string> parse_hosts_block(std::string_view text);

// The address field of the first section's two-field line for `host`.
std::optional<std::string> block_entry_address(std::string_view text, std::string_view host);

// Whether a complete section blocks all five Tradovate web domains.
bool tradovate_hosts_blocked(std::string_view text);

// Whether a complete section sends `host` to `address`.
bool section_sends(std::string_view text, std::string_view host, std::string_view address);

// Header line, one "address host" line per host in the given order, end
// marker without a line end.
std::string render_hosts_block(std::string_view address, const std::vector<std::string>& hosts);

// The user's text (trailing white space removed), LF, the section, LF; built
// in the user's text's own storage.
std::string compose_hosts_file(std::string stripped, std::string_view section);

// The text with its sections replaced by `section`: strip, then compose,
// with one copy of the text.
std::string with_hosts_block(std::string_view text, std::string_view section);

}  // namespace vb
