import { Injectable, inject } from '@angular/core';
import { AuthService } from '../../core/session/auth.service';

/** A one-time value from the cloud that stands for the session in a browser hand-off; the access token never leaves the app. */
@Injectable({ providedIn: 'root' })
export class BrowserRelayService {
  private readonly auth = inject(AuthService);

  async mint(provider: string): Promise<string | null> {
    const answer = await this.auth.authPost<{ relay?: unknown }>('/auth/browser-relay', { provider });
    const relay = answer?.relay;
    return typeof relay === 'string' && relay !== '' ? relay : null;
  }
}
