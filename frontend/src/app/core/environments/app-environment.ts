/** Where the cloud lives; fixed when the front end is built. */
export interface AppEnvironment {
  /** Scheme and host of the account API, handed to the broker sign-in commands. */
  readonly cloudApiOrigin: string;
  /** Account API: sign-in, account, brokers, journal and the screens' calls. */
  readonly authApiUrl: string;
  /** Protection API: device rules, lock state, event stream. */
  readonly protectionApiUrl: string;
  /** Phone-number check used by the registration form. */
  readonly tarnwellApi: string;
  /** The page the desktop host opens in its own window while broker access is blocked. */
  readonly protectionPageUrl: string;
  /** The maker's help page, opened from the user menu. */
  readonly helpPageUrl: string;
  /**
   * Origin of the public web app that opens shared links (`/protection/...`). Links are built
   * from it, never from the page's own origin, which in the desktop app is a private scheme.
   */
  readonly publicWebOrigin: string;
  /** The maker's support line, named in the update banner and dialled from the drawer. */
  readonly supportPhone: string;
  /** The maker's support mailbox, offered on the sign-in page. */
  readonly supportEmail: string;
  /** The product's web address, drawn on the performance card. */
  readonly webAddress: string;
  /** How long a cloud request may go unanswered before the screen calls it failed. */
  readonly cloudRequestDeadlineMs: number;
}
