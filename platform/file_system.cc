#include "platform/file_system.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelko {

// Joins the parts into one string, so that an implementation that overrides append() alone still
// gets a single call.
bool AppendFile::appendParts(std::span<const std::string_view> parts) {
  std::string whole;
  std::size_t size = 0;
  for (std::string_view part : parts) size += part.size();
  whole.reserve(size);
  for (std::string_view part : parts) whole += part;
  return append(whole);
}

namespace {

class PosixAppendFile final : public AppendFile {
 public:
  explicit PosixAppendFile(int fd) : fd_(fd) {}
  ~PosixAppendFile() override { ::close(fd_); }
  bool append(std::string_view data) override {
    while (!data.empty()) {
      ssize_t n = ::write(fd_, data.data(), data.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      // A short write is continued: if 4 of 10 bytes were taken, the next turn writes the other 6.
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // In order; one that fails leaves what was written, as a partial write does.
  bool appendParts(std::span<const std::string_view> parts) override {
    for (std::string_view part : parts) {
      if (!append(part)) return false;
    }
    return true;
  }

 private:
  int fd_;
};

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

bool PosixFileSystem::dirExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PosixFileSystem::createDir(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) == 0) {
    // Owner-only whatever the umask took away; a folder that existed keeps
    // its mode.
    return ::chmod(path.c_str(), 0700) == 0;
  }
  if (errno != EEXIST) return false;
  if (dirExists(path)) return true;
  errno = ENOTDIR;  // something else is in its place
  return false;
}

bool PosixFileSystem::createDirs(const std::string& path) {
  if (path.empty()) return false;
  if (dirExists(path)) return true;
  auto slash = path.find_last_of('/');
  // For /a/b/c with only /a present, this recurses to /a/b, which finds /a and creates b, before c
  // is created below. Excluding slash 0 ends the recursion at the root.
  if (slash != std::string::npos && slash > 0 && !createDirs(path.substr(0, slash))) return false;
  return createDir(path);
}

bool PosixFileSystem::fileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::unique_ptr<AppendFile> PosixFileSystem::openAppend(const std::string& path) {
  // A file created here is owner-only whatever the umask; one that exists
  // keeps its mode. The second round covers a file removed in between.
  for (int round = 0; round < 2; ++round) {
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      if (::fchmod(fd, 0600) != 0) {
        ::close(fd);
        return nullptr;
      }
      return std::make_unique<PosixAppendFile>(fd);
    }
    if (errno != EEXIST) return nullptr;
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd >= 0) return std::make_unique<PosixAppendFile>(fd);
    if (errno != ENOENT) return nullptr;
  }
  return nullptr;
}

std::optional<std::string> PosixFileSystem::readFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

bool PosixFileSystem::replaceFile(const std::string& path, std::string_view data, unsigned mode) {
  // A temporary file of this write's own (owner-only from the start): two
  // processes replacing the same file at once never write into, or rename,
  // each other's.
  std::string tmp = path + ".tmp-XXXXXX";
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  // The umask may have narrowed the mode; set it exactly.
  bool ok = ::fchmod(fd, static_cast<mode_t>(mode)) == 0 && writeAll(fd, data) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  // Make the rename itself durable.
  auto slash = path.find_last_of('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

bool PosixFileSystem::removeFile(const std::string& path) {
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

}  // namespace pelko
