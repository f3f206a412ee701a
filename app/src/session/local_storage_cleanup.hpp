#pragma once
// The one-time removal of the webview's stored local data, asked for by the
// marker `secure-session-cleanup-pending` and run before any webview exists.

namespace shell {

// When the pending marker exists: removes the local storage folder (if
// there), then deletes the marker and writes "done" to
// `secure-session-cleanup-done`. A removal that fails leaves the marker for
// the next start and writes no done marker. Silent in every case.
void remove_legacy_local_storage();

}  // namespace shell
