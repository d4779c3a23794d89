// The facade's application home: which folder it is when the host names
// none, and its folders made ready at the start-up.
//
// Nothing here throws; both functions run on the thread that constructs the
// facade.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/app_home.h"

namespace pelko::sdk {

// The home directory of the process's effective user in the password
// database (getpwuid_r); nullopt when the user has no entry or the entry no
// home.
std::optional<std::string> passwordDatabaseHome();

// The application home when the host sets none: `homeVariable` (the value
// of $HOME, null when unset) + "/.pelko"; without one (null or empty), the
// password database's home + "/.pelko". Nullopt when neither names a home:
// there is no fixed shared folder to fall back to.
std::optional<std::string> defaultApplicationHome(
    const char* homeVariable,
    const std::function<std::optional<std::string>()>& passwordHome = passwordDatabaseHome);

// Creates the home and its folders (documents, databases, the protected
// store's) where missing, owner-only whatever the umask; existing ones keep
// their modes. Returns what cannot be done and why, or nullopt when every
// folder can be used. A folder cannot be used when it cannot be created, is
// not a folder or cannot be written; each such one is told as
// "PATH: cause; what cannot be done" ("the day log cannot be written" for
// the documents folder, "the store cannot be opened" for the databases
// folder, "the protected store cannot be written" for the protected store's),
// joined by "; " in that order. When none of them can be used because the
// home itself cannot, the home alone is told: "HOME: cause; nothing can be
// kept".
std::optional<std::string> prepareApplicationHome(const AppHome& home);

}  // namespace pelko::sdk
