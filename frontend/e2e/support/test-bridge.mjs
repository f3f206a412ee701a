/**
 * The desktop host bridge as the tests stand it in: runs inside the page before its scripts.
 * It records every command in `window.__bridgeCalls`, answers the service's requests with
 * canned replies and keeps the secure session in this origin's local storage, so that it
 * survives a reload the way the credential store does.
 */
export function installTestBridge() {
  const SESSION_KEY = '__test-bridge-secure-session';
  const replies = {
    get_status: { type: 'status', enforcing: false, lock_active: false, elevated: true, brokers: [], cloud_relay_pending: false, blocked_attempt_sequence: 0, blocked_attempt_at: null },
    get_feed: { type: 'feed', connected: false, authenticated: false, pnl: 0, trade_count: 0, accounts: [], last_error: null },
    get_rules: { type: 'rules', active: false, breach_action: 'wait_until_flat', time_windows: [] },
  };
  const commands = {
    daemon_send: ({ request }) => replies[request.type] ?? replies.get_status,
    secure_session_load: () => JSON.parse(localStorage.getItem(SESSION_KEY) ?? 'null'),
    secure_session_save: ({ session }) => void localStorage.setItem(SESSION_KEY, JSON.stringify(session)),
    secure_session_clear: () => void localStorage.removeItem(SESSION_KEY),
    secure_session_cleanup_legacy: () => null,
  };
  window.__bridgeCalls = [];
  window.DesktopHostBridge = {
    invoke(name, args = {}) {
      window.__bridgeCalls.push({ name, args: JSON.parse(JSON.stringify(args)) });
      const command = commands[name];
      if (!command) return Promise.reject(`unknown command ${name}`);
      return Promise.resolve(command(args) ?? null);
    },
  };
}
