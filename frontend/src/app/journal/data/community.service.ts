import { Injectable, inject } from '@angular/core';
import { AuthService } from '../../core/session/auth.service';
import { CommunityMetrics, CommunityProfile, CommunitySnapshot } from './trade-records';

type MeEnvelope = { data?: { profile?: Record<string, unknown>; metrics?: CommunityMetrics } } | null;

export function normalizeProfile(raw: Record<string, unknown> | undefined): CommunityProfile {
  const profile = raw ?? {};
  return { ...profile, followers: Number(profile['followerCount'] ?? 0), following: Number(profile['followingCount'] ?? 0) };
}

/** The user's community profile and all-time figures. */
@Injectable({ providedIn: 'root' })
export class CommunityService {
  private readonly auth = inject(AuthService);

  async getMe(): Promise<CommunitySnapshot | null> {
    const data = (await this.auth.authGet<MeEnvelope>('/community/me'))?.data;
    if (!data) return null;
    return { profile: normalizeProfile(data.profile), metrics: data.metrics as CommunityMetrics };
  }
}
