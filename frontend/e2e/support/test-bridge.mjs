/**
 * The desktop host bridge as the tests stand it in: runs inside the page before its scripts.
 * It records every command in `window.__bridgeCalls` (and hands it to the test, which keeps
 * the record across reloads), answers the service's requests with
 * the replies in `window.__bridge.replies` (a test may change them while the page runs),
 * rejects the next `window.__bridge.failures[type]` requests of a type with the shell's text,
 * and keeps the secure session in this origin's local storage, so that it survives a reload
 * the way the credential store does.
 */
export function installTestBridge() {
  const SESSION_KEY = '__test-bridge-secure-session';
  const status = { type: 'status', enforcing: false, lock_active: false, elevated: true, brokers: [], cloud_relay_pending: false, blocked_attempt_sequence: 0, blocked_attempt_at: null };
  const bridge = {
    replies: {
      ping: { type: 'pong' },
      get_status: status,
      get_feed: { type: 'feed', connected: false, authenticated: false, pnl: 0, trade_count: 0, accounts: [], last_error: null },
      get_rules: { type: 'rules', active: false, breach_action: 'wait_until_flat', time_windows: [] },
    },
    failures: {},
    updateStatus: { failed: false, currentVersion: '1.0.0' },
  };
  const daemonSend = ({ request }) => {
    if (bridge.failures[request.type] > 0) {
      bridge.failures[request.type] -= 1;
      throw 'cannot reach daemon at \\\\.\\pipe\\velbrook-daemon: the service is starting';
    }
    return bridge.replies[request.type] ?? bridge.replies.get_status;
  };
  const commands = {
    daemon_send: daemonSend,
    secure_session_load: () => JSON.parse(localStorage.getItem(SESSION_KEY) ?? 'null'),
    secure_session_save: ({ session }) => void localStorage.setItem(SESSION_KEY, JSON.stringify(session)),
    secure_session_clear: () => void localStorage.removeItem(SESSION_KEY),
    secure_session_cleanup_legacy: () => null,
    startup_update_status: () => bridge.updateStatus,
    show_protection_page: () => null,
    open_url: () => null,
    oauth_begin: () => 'sign-in-state',
    oauth_poll: () => null,
    focus_main_window: () => null,
    save_report_export: ({ filename }) => filename,
    'plugin:window|unminimize': () => null,
    'plugin:window|show': () => null,
    'plugin:window|set_focus': () => null,
  };
  // A test may replace any command, the broker sign-in's token poll for instance.
  bridge.commands = commands;
  window.__bridge = bridge;
  window.__bridgeCalls = [];
  window.DesktopHostBridge = {
    invoke(name, args = {}) {
      const call = { name, args: JSON.parse(JSON.stringify(args)) };
      window.__bridgeCalls.push(call);
      window.__recordBridgeCall?.(call);
      const command = commands[name];
      if (!command) return Promise.reject(`unknown command ${name}`);
      try {
        return Promise.resolve(command(args) ?? null);
      } catch (failure) {
        return Promise.reject(failure);
      }
    },
  };
}
