// A FileSystem that forwards to another one and can be told to fail, for tests
// of the paths that must survive an unwritable disk.
#pragma once

#include <atomic>

#include "platform/file_system.h"

namespace pelko {

class FaultyFileSystem final : public FileSystem {
 public:
  explicit FaultyFileSystem(FileSystem& inner) : inner_(inner) {}

  std::atomic<bool> failDirs{false};     // dirExists false, createDir(s) fail
  std::atomic<bool> failOpen{false};     // openAppend returns null
  std::atomic<bool> failAppend{false};   // append on any open file fails
  std::atomic<bool> failReplace{false};  // replaceFile fails
  std::atomic<bool> failRead{false};     // readFile fails
  std::atomic<int> appendCalls{0};

  bool dirExists(const std::string& path) override;
  bool createDir(const std::string& path) override;
  bool createDirs(const std::string& path) override;
  bool fileExists(const std::string& path) override { return inner_.fileExists(path); }
  std::unique_ptr<AppendFile> openAppend(const std::string& path) override;
  std::optional<std::string> readFile(const std::string& path) override;
  bool replaceFile(const std::string& path, std::string_view data, unsigned mode) override;
  bool removeFile(const std::string& path) override { return inner_.removeFile(path); }

 private:
  FileSystem& inner_;
};

}  // namespace pelko
