/** One accountability partner: a person the cloud tells of the user's trading. */
export interface Partner {
  id: string;
  name: string;
  email: string | null;
  phone: string | null;
  receives_daily_report: boolean;
  receives_rule_violations: boolean;
  receives_lock_events: boolean;
  /** Hidden from the partner list when false; a missing value counts as active. */
  is_active?: boolean;
}
