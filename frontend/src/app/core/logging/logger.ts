// Pages served by a development server (or a test harness on the loopback address)
// get the chatty levels; inside the desktop application only errors reach the console.
const servedFromDevServer =
  typeof location !== 'undefined' && (location.hostname === 'localhost' || location.hostname === '127.0.0.1');

export const Logger = {
  error(...args: unknown[]): void {
    console.error(...args);
  },
  warn(...args: unknown[]): void {
    if (servedFromDevServer) console.warn(...args);
  },
  log(...args: unknown[]): void {
    if (servedFromDevServer) console.log(...args);
  },
  debug(...args: unknown[]): void {
    if (servedFromDevServer) console.debug(...args);
  },
};
