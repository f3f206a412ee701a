#pragma once
// The command-line modes that install and remove the service. Each returns
// the process's exit code.

namespace vb {

// `--install`: 0, or 1 with "[daemon] install failed: {}".
int install_command();

// `--uninstall` and `--remove-enforcement`: refused with exit code 2 while a
// lock is active; otherwise 0, or 1 with "[daemon] uninstall failed: {}".
int guarded_removal();

}  // namespace vb
