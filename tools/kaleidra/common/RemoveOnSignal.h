#pragma once
// Files the builder is in the middle of writing, removed if Ctrl-C, SIGTERM or SIGHUP
// ends it first: the handler removes each path still listed, then ends the process by
// the same signal, as if there were no handler.

#include <string>

namespace kaleidra::tools {

// Lists `path` (a file's name that nothing else will take, as mkstemp makes one) for
// removal; the slot to pass to Unlist, or -1 when every slot is taken (the file is then
// simply not removed by a signal).
int ListForRemovalOnSignal(const std::string& path);

// Takes the slot off the list: its file is renamed, removed or wanted now.
void Unlist(int slot);

}  // namespace kaleidra::tools
