// Preloaded ahead of libfaketime into the programs that system tests run on
// a fake clock. libfaketime turns every absolute timerfd expiry into a moment
// that never comes, and asio arms a timer that is already due exactly that
// way (absolute, 1 ns): on a busy machine, where a timer is often due before
// the event loop re-arms, the loop then slept with every task waiting on a
// timer. The fake clocks run at real speed, so the kernel's own call is right
// for every timer asio arms.
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <unistd.h>

extern "C" int timerfd_settime(int fd, int flags, const itimerspec* new_value, itimerspec* old_value) {
    return static_cast<int>(syscall(SYS_timerfd_settime, fd, flags, new_value, old_value));
}
