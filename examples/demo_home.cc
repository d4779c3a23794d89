#include "examples/demo_home.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/app_home.h"

namespace pelko::demo {

namespace {

// `path: reason` when access() refuses `mode` on it.
std::optional<std::string> refused(const std::string& path, int mode) {
  if (::access(path.c_str(), mode) == 0) return std::nullopt;
  return path + ": " + std::strerror(errno);
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

}  // namespace

std::optional<std::string> storeProblem(const std::string& home) {
  const AppHome app{home};
  const std::string database = app.storeFile();
  const std::string keys = app.keyValueFile();
  const std::string keysDir = keys.substr(0, keys.find_last_of('/'));
  if (auto p = refused(app.databasesDir(), W_OK | X_OK)) return p;
  if (exists(database)) {
    if (auto p = refused(database, R_OK | W_OK)) return p;
  }
  // The protected store's file is replaced whole (a new file renamed over
  // it): its folder must be writable, the file itself only readable.
  if (auto p = refused(keysDir, W_OK | X_OK)) return p;
  if (exists(keys)) {
    if (auto p = refused(keys, R_OK)) return p;
  }
  return std::nullopt;
}

std::string dayLogPath(const std::string& home) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char day[16];
  std::strftime(day, sizeof day, "%Y%m%d", &tm);
  return AppHome{home}.documentsDir() + "/pelko/" + day + "_log.txt";
}

}  // namespace pelko::demo
