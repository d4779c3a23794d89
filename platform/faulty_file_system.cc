/*
 * Forwards file operations to a wrapped file system unless the matching switch is on, in which
 * case they fail without reaching it. Opened files are wrapped too and look up the switch in the
 * owning object at each append, so turning failAppend on also breaks files that are already open.
 */
#include "platform/faulty_file_system.h"

namespace pelko {

namespace {

class FaultyAppendFile final : public AppendFile {
 public:
  FaultyAppendFile(std::unique_ptr<AppendFile> inner, FaultyFileSystem& owner)
      : inner_(std::move(inner)), owner_(owner) {}
  bool append(std::string_view data) override {
    ++owner_.appendCalls;
    if (owner_.failAppend) return false;
    return inner_->append(data);
  }
  bool appendParts(std::span<const std::string_view> parts) override {
    // Counted before the switch is tested, so refused appends count too; a call with several parts
    // counts once.
    ++owner_.appendCalls;
    if (owner_.failAppend) return false;
    return inner_->appendParts(parts);
  }

 private:
  std::unique_ptr<AppendFile> inner_;
  // A reference, so the owner must outlive each file it has opened.
  FaultyFileSystem& owner_;
};

}  // namespace

bool FaultyFileSystem::dirExists(const std::string& path) {
  return !failDirs && inner_.dirExists(path);
}

bool FaultyFileSystem::createDir(const std::string& path) {
  return !failDirs && inner_.createDir(path);
}

bool FaultyFileSystem::createDirs(const std::string& path) {
  return !failDirs && inner_.createDirs(path);
}

std::unique_ptr<AppendFile> FaultyFileSystem::openAppend(const std::string& path) {
  if (failOpen) return nullptr;
  auto inner = inner_.openAppend(path);
  if (!inner) return nullptr;
  return std::make_unique<FaultyAppendFile>(std::move(inner), *this);
}

std::optional<std::string> FaultyFileSystem::readFile(const std::string& path) {
  if (failRead) return std::nullopt;
  return inner_.readFile(path);
}

bool FaultyFileSystem::replaceFile(const std::string& path, std::string_view data, unsigned mode) {
  return !failReplace && inner_.replaceFile(path, data, mode);
}

}  // namespace pelko
