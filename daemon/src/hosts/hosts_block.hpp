#pragma once
// The managed section of the machine's hosts file: the access-lock domain set
// it lists, writing it, pointing it at the blocked-access detector or at the
// unroutable address, and probing it. Synchronous: file input and output and
// child processes run on the caller's thread.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace vb {

// The hosts file's text (`hosts_file_text`), or the read error's text.
std::expected<std::string, std::string> read_hosts_file();

// Clears a read-only attribute, then replaces the file with the text's UTF-8.
std::expected<void, std::string> write_hosts_file(const std::string& text);

// Rewrites the section from the access-lock domain set (removing it when the
// set is empty), then flushes the DNS cache; a file whose text is that
// already is left as it is, unwritten and unflushed.
std::expected<void, std::string> write_hosts_block();

// Replaces the access-lock domain set with the domains of the given broker
// keys (unknown keys add nothing), then `write_hosts_block`.
std::expected<void, std::string> reconcile_access_hosts(const std::vector<std::string>& broker_keys);

// Seeds the access-lock domain set from the section in the file and points the
// section at the detector. False when the file has no section (nothing
// written).
std::expected<bool, std::string> point_hosts_block();

// Points an existing section's hosts at the unroutable address (a write only
// when that changes the text). Failures are dropped.
void blackhole_hosts_block();

// Whether the file blocks all five Tradovate web domains.
bool hosts_block_present();

// Whether this process last pointed the section at the detector.
bool hosts_pointed_at_detector();

// Whether `host` (lower case) is one of the Tradovate web domains, this
// process last pointed the section at the detector and the section still
// sends that domain there: a visit the detector counts. The other brokers'
// sites that the access locks send there are not counted.
bool tradovate_site_redirected(std::string_view host);

// Set by the blocked-access detector while its HTTPS listener is up; decides
// the address of the entries written next.
void set_detector_listening(bool listening);
bool detector_listening();

}  // namespace vb
