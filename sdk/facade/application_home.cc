#include "sdk/facade/application_home.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iterator>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/file_system.h"

namespace pelko::sdk {

namespace {

std::string withoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string cause(int error) { return std::strerror(error); }

}  // namespace

std::optional<std::string> passwordDatabaseHome() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  for (;;) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    const int rc = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found);
    if (rc == ERANGE && buffer.size() < (std::size_t{1} << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0 || found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') return std::nullopt;
    return std::string(found->pw_dir);
  }
}

std::optional<std::string> defaultApplicationHome(const char* homeVariable,
                                                  const std::function<std::optional<std::string>()>& passwordHome) {
  std::string base;
  if (homeVariable != nullptr && *homeVariable != '\0') {
    base = homeVariable;
  } else if (std::optional<std::string> fromDatabase = passwordHome ? passwordHome() : std::nullopt) {
    base = std::move(*fromDatabase);
  }
  if (base.empty()) return std::nullopt;
  base = withoutTrailingSlashes(std::move(base));
  return (base == "/" ? std::string() : base) + "/.pelko";
}

std::optional<std::string> prepareApplicationHome(const AppHome& home) {
  PosixFileSystem fs;
  const auto unusable = [&fs](const std::string& dir) -> std::optional<std::string> {
    if (!fs.createDirs(dir) || ::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
      const int error = errno;
      return dir + ": " + cause(error);
    }
    return std::nullopt;
  };
  struct Use {
    std::string dir;
    const char* without;  // what cannot be done when the folder cannot be used
  };
  const Use uses[] = {
      {home.documentsDir(), "the day log cannot be written"},
      {home.databasesDir(), "the store cannot be opened"},
      {std::filesystem::path(home.keyValueFile()).parent_path().string(), "the protected store cannot be written"},
  };
  const std::optional<std::string> root = unusable(home.root);
  // Every folder is still made ready: a home with one bad folder keeps what
  // the rest can do.
  std::vector<std::string> problems;
  for (const Use& use : uses) {
    if (std::optional<std::string> found = unusable(use.dir)) problems.push_back(*found + "; " + use.without);
  }
  if (root && problems.size() == std::size(uses)) return *root + "; nothing can be kept";
  if (problems.empty()) return std::nullopt;
  std::string joined = problems.front();
  for (std::size_t i = 1; i < problems.size(); ++i) joined += "; " + problems[i];
  return joined;
}

}  // namespace pelko::sdk
