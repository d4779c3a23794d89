// File access of the logic: directory test and creation, append streams,
// whole-file reads and atomic replacement.
//
// Every operation reports failure through its result and never throws. The
// POSIX implementation is the production one; tests wrap it to inject faults.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pelko {

// An open file that text is appended to. Not thread-safe.
class AppendFile {
 public:
  virtual ~AppendFile() = default;
  // Appends `data` whole; false on any error (a partial write counts as error).
  virtual bool append(std::string_view data) = 0;
  // Appends the parts one after the other as one append (the parts need not
  // be copied together first); false on any error, as for append().
  virtual bool appendParts(std::span<const std::string_view> parts);
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual bool dirExists(const std::string& path) = 0;
  // Creates one directory level (owner-only, mode 0700, whatever the umask;
  // an existing one keeps its mode); true when it exists afterwards. On
  // failure errno says why (ENOTDIR when something else is in its place).
  virtual bool createDir(const std::string& path) = 0;
  // Creates the directory and its missing parents, each as createDir does.
  virtual bool createDirs(const std::string& path) = 0;
  virtual bool fileExists(const std::string& path) = 0;
  // Opens `path` write-only in append mode, creating it owner-only (mode
  // 0600, whatever the umask; an existing file keeps its mode); null on
  // failure.
  virtual std::unique_ptr<AppendFile> openAppend(const std::string& path) = 0;
  // The whole content of a file; nullopt when it cannot be read.
  virtual std::optional<std::string> readFile(const std::string& path) = 0;
  // Replaces `path` with `data` atomically: a new temporary file of its own
  // in the same folder, given `mode`, written, fsynced, then renamed over
  // `path`. Afterwards the file holds the old content or the new one, never
  // a mix; of writers that replace it at the same time, the last rename wins.
  virtual bool replaceFile(const std::string& path, std::string_view data, unsigned mode) = 0;
  virtual bool removeFile(const std::string& path) = 0;
};

class PosixFileSystem final : public FileSystem {
 public:
  bool dirExists(const std::string& path) override;
  bool createDir(const std::string& path) override;
  bool createDirs(const std::string& path) override;
  bool fileExists(const std::string& path) override;
  std::unique_ptr<AppendFile> openAppend(const std::string& path) override;
  std::optional<std::string> readFile(const std::string& path) override;
  bool replaceFile(const std::string& path, std::string_view data, unsigned mode) override;
  bool removeFile(const std::string& path) override;
};

}  // namespace pelko
