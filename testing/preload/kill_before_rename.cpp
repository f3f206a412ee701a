// Preloaded into a service under test to stand for a crash at the worst
// moment of a save: once the file named by VELBROOK_KILL_ARMED exists, the
// process kills itself (SIGKILL, no clean-up) just before it renames a
// finished temporary onto the file named by VELBROOK_KILL_BEFORE_RENAME, so
// that file keeps its old content and every later write is lost.
#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

bool names_target(const char* path, const char* name) {
    const char* slash = strrchr(path, '/');
    return strcmp(slash == nullptr ? path : slash + 1, name) == 0;
}

}  // namespace

extern "C" int rename(const char* from, const char* to) {
    const char* target = getenv("VELBROOK_KILL_BEFORE_RENAME");
    const char* armed = getenv("VELBROOK_KILL_ARMED");
    if (target != nullptr && armed != nullptr && names_target(to, target) && access(armed, F_OK) == 0) {
        kill(getpid(), SIGKILL);
    }
    using Rename = int (*)(const char*, const char*);
    static const auto next = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
    return next(from, to);
}
