// What the demo can tell about its application home after a step failed.
//
// The facade reports a failed binding, sync or store query without a cause
// (the logic writes its cause to the day log only). What the demo can look at
// itself is whether the logic can write where its store lives in the home:
// the databases folder with the database file, and the protected store's
// folder with its file.
#pragma once

#include <optional>
#include <string>

namespace pelko::demo {

// The first place of the store in `home` that this process cannot use, as
// "PATH: reason": a folder it cannot write in, the database file when it
// cannot read and write it, the protected store's file when it cannot read
// it (a file is looked at only when it exists). nullopt when each can be
// used.
std::optional<std::string> storeProblem(const std::string& home);

// Today's day log (local date) in `home`.
std::string dayLogPath(const std::string& home);

}  // namespace pelko::demo
