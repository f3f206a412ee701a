#pragma once
// Which locks of a cloud lock document are this device's own coming back.
// The device id the document names is the one the app signed in with, which
// any local caller can name too; what decides is the service's own record of
// the locks it raised and relayed. Every call runs with the state's lock held
// by the caller.

#include <string_view>

#include "clock/trading_clock.hpp"
#include "layers/group_locks.hpp"
#include "state/cloud_lock.hpp"
#include "state/enforcement_state.hpp"

namespace vb {

// The document's account-wide lock is the one raised here for the user (or
// signed out) and relayed: it names `device_id` as its source and ends where
// that lock ends, give or take the relay's rounding to whole minutes. A lock
// of any other device is never this, whatever id it names.
bool own_account_lock(const StateSlot& slot, const CloudLock& document, std::string_view device_id, const Owner& user,
                      UnixSeconds now);

// Whether a lock of the document that is not this device's own names
// `device_id` as its source: the id is then another device's.
bool other_device_names(const StateSlot& slot, const CloudLock& document, std::string_view device_id, const Owner& user,
                        UnixSeconds now);

// Whether the document holds a Tradovate group lock that is not this
// device's own and is not enforced here yet, so that positions must be
// confirmed flat before it is applied. Naming `device_id` alone does not
// make a lock this device's own.
bool tradovate_lock_awaits_flat(const StateSlot& slot, const CloudLock& document, std::string_view device_id,
                                const Owner& user, UnixSeconds now);

}  // namespace vb
