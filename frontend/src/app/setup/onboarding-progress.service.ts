import { Injectable, inject, signal } from '@angular/core';
import { AuthService } from '../core/session/auth.service';

export const ONBOARDING_PATH = '/settings/onboarding-progress';
export const SETUP_STEPS = 9;

export interface OnboardingProgress {
  status: 'in_progress' | 'completed';
  currentStep: number;
  completedSteps: number[];
}

export const STARTING_PROGRESS: OnboardingProgress = { status: 'in_progress', currentStep: 1, completedSteps: [] };

function isStep(value: unknown): value is number {
  return Number.isInteger(value) && (value as number) >= 1 && (value as number) <= SETUP_STEPS;
}

/** Reads a stored progress record; a "completed" record that is not really complete resumes at step 7. */
export function normalizeOnboardingProgress(raw: unknown): OnboardingProgress | null {
  if (raw === null || typeof raw !== 'object' || Array.isArray(raw)) return null;
  const record = raw as Record<string, unknown>;
  const status = record['status'];
  if (status !== 'in_progress' && status !== 'completed') return null;
  const currentStep = Number(record['currentStep']);
  if (!isStep(currentStep)) return null;
  const completed = record['completedSteps'];
  const completedSteps = Array.isArray(completed) ? completed.filter(isStep) : [];
  if (status === 'completed' && (currentStep < SETUP_STEPS || !completedSteps.includes(SETUP_STEPS))) {
    return { status: 'in_progress', currentStep: 7, completedSteps: completedSteps.filter((step) => step < 7) };
  }
  return { status, currentStep, completedSteps };
}

/** The first-run setup's progress, kept in the cloud under `value`. */
@Injectable({ providedIn: 'root' })
export class OnboardingProgressService {
  private readonly auth = inject(AuthService);
  readonly progress = signal<OnboardingProgress | null>(null);

  async load(): Promise<OnboardingProgress | null> {
    const reply = await this.auth.authGet<{ value?: unknown }>(ONBOARDING_PATH);
    const record = normalizeOnboardingProgress(reply?.value);
    this.progress.set(record);
    return record;
  }

  async start(): Promise<OnboardingProgress> {
    const known = await this.load();
    if (known) return known;
    await this.save(STARTING_PROGRESS);
    return STARTING_PROGRESS;
  }

  async setStep(step: number): Promise<OnboardingProgress> {
    const currentStep = Math.min(SETUP_STEPS, Math.max(1, Math.trunc(step)));
    const before = Array.from({ length: currentStep - 1 }, (_, index) => index + 1);
    const known = this.progress() ?? STARTING_PROGRESS;
    const completedSteps = [...new Set([...known.completedSteps, ...before])].sort((a, b) => a - b);
    const record: OnboardingProgress = { status: 'in_progress', currentStep, completedSteps };
    await this.save(record);
    return record;
  }

  async complete(): Promise<OnboardingProgress> {
    const record: OnboardingProgress = {
      status: 'completed',
      currentStep: SETUP_STEPS,
      completedSteps: Array.from({ length: SETUP_STEPS }, (_, index) => index + 1),
    };
    await this.save(record);
    return record;
  }

  async save(record: OnboardingProgress): Promise<void> {
    await this.auth.authPutStrict(ONBOARDING_PATH, { value: record });
    this.progress.set(record);
  }
}
