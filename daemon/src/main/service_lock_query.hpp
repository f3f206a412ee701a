#pragma once
// What the running service says of the locks in force: the guarded removal
// asks it over the pipe beside reading `state.json`, since the service may
// hold a lock it could not save.

namespace vb {

enum class ServiceLockAnswer {
    not_running,  // nothing listens on the pipe
    clear,        // a status answer with `lock_active` false, its state saved, no breach pending
    locked,       // anything else, an answer that cannot be read included
    not_the_service,  // another process serves the pipe: counts as locked
};

// One `get_status` over the pipe, bounded in time.
ServiceLockAnswer ask_service_lock();

}  // namespace vb
