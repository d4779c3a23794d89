// A SQLite VFS that counts the calls that change files (write, truncate,
// sync, delete) and kills its own process with SIGKILL at the n-th one, so a
// crash lands at a chosen point of the store's I/O and the same number lands
// at the same point again.
//
// installCrashVfs(n) registers it as the default VFS of the process (n = 0:
// count only). Meant for a forked child that writes through the store; the
// count so far is crashVfsCalls().
#pragma once

#include <cstdint>

namespace pelko::testing {

void installCrashVfs(std::uint64_t killAtCall);
std::uint64_t crashVfsCalls();

}  // namespace pelko::testing
