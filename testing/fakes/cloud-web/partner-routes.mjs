// The fake cloud's accountability partners, as the setup wizard and the Accountability page reach
// them. Kept apart from server.mjs, which merges the state in and asks partnerRoute for a handler.

/** State members a test may replace through POST /__control/state. */
export const PARTNER_STATE_KEYS = ['partners'];

export function partnerState() {
  return { partners: [], nextPartnerId: 1 };
}

const EDITABLE = ['name', 'email', 'receives_daily_report', 'receives_rule_violations', 'receives_lock_events'];

/** The handler for a partners request, or null when the path is not one. */
export function partnerRoute(method, path) {
  if (path === '/partners') {
    if (method === 'GET') return ({ state }) => [200, state.partners];
    if (method === 'POST') return addPartner;
    return null;
  }
  const match = /^\/partners\/([^/]+)(\/test-report)?$/.exec(path);
  if (!match) return null;
  const id = decodeURIComponent(match[1]);
  const found = (state) => state.partners.find((partner) => partner.id === id);
  if (match[2]) {
    return method === 'POST' ? ({ state }) => (found(state) ? [200, { sent: true }] : [404, { message: 'no such partner' }]) : null;
  }
  if (method === 'PUT') {
    return ({ state, body }) => {
      const partner = found(state);
      if (!partner) return [404, { message: 'no such partner' }];
      for (const key of EDITABLE) if (key in (body ?? {})) partner[key] = body[key];
      return [200, partner];
    };
  }
  if (method === 'DELETE') {
    return ({ state }) => {
      const before = state.partners.length;
      state.partners = state.partners.filter((partner) => partner.id !== id);
      return state.partners.length < before ? [200, { removed: true }] : [404, { message: 'no such partner' }];
    };
  }
  return null;
}

/** A new partner gets every report; an e-mail address already on the list is answered 409. */
function addPartner({ state, body }) {
  const name = typeof body?.name === 'string' ? body.name.trim() : '';
  if (name === '') return [400, { message: 'name is required' }];
  const email = typeof body?.email === 'string' ? body.email : null;
  if (email !== null && state.partners.some((partner) => partner.email === email)) return [409, { message: 'partner exists' }];
  const partner = {
    id: `p-${state.nextPartnerId++}`, name, email, phone: null,
    receives_daily_report: true, receives_rule_violations: true, receives_lock_events: true, is_active: true,
  };
  state.partners.push(partner);
  return [201, { id: partner.id }];
}
