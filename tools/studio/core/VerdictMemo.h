#pragma once
// The verdicts of the core's earlier checks and builds, kept so that a file is not read
// through the builder's checks again while neither it nor what its verdict depends on has
// changed: the page checks the same project after every change. A verdict is kept under
// the file's kind, path (the words name it), a digest of its bytes, a digest of what the
// browser converted for it, and every media option; so a changed file, conversion or
// setting finds no verdict and is decided anew by the builder's own code.

#include "tools/kaleidra/plan/PrepareMedia.h"

namespace kaleidra::studio {

// The memo that PlanBuild consults and fills (the module runs on one thread).
const tools::PreparedMemo& VerdictMemo();

// After each plan: the verdicts it did not ask for are dropped (the project's files as
// they were before), so that the memo holds one project's worth.
void ForgetUnusedVerdicts();

// How many verdicts are kept, and how many the last plan recalled.
size_t KeptVerdicts();
size_t RecalledVerdicts();

}  // namespace kaleidra::studio
