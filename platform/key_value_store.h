// The protected key-value store: short text values under text keys, standing
// in for the platform's keychain. Values are secrets (binding codes): no
// implementation logs or prints them.
//
// FileKeyValueStore keeps every entry in one file readable by the owner only
// (mode 0600) and replaces it atomically on every set, so a crash leaves the
// old or the new content, never a torn one. MemoryKeyValueStore is the test
// variant and can be told to fail. Both are used from one thread at a time.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace pelko {

class FileSystem;

struct KeyValueRead {
  bool ok = true;                    // false: the store failed (not: key absent)
  std::optional<std::string> value;  // absent key: nullopt
};

class KeyValueStore {
 public:
  virtual ~KeyValueStore() = default;
  virtual KeyValueRead get(const std::string& key) = 0;
  // True once the value is durably stored; false (storing nothing) also for
  // a key or value that is not UTF-8.
  virtual bool set(const std::string& key, const std::string& value) = 0;
};

class FileKeyValueStore final : public KeyValueStore {
 public:
  FileKeyValueStore(FileSystem& fs, std::string path);
  KeyValueRead get(const std::string& key) override;
  bool set(const std::string& key, const std::string& value) override;

 private:
  bool load();

  FileSystem& fs_;
  std::string path_;
  bool loaded_ = false;
  std::map<std::string, std::string> entries_;
};

class MemoryKeyValueStore final : public KeyValueStore {
 public:
  KeyValueRead get(const std::string& key) override;
  bool set(const std::string& key, const std::string& value) override;

  bool failReads = false;
  bool failWrites = false;
  std::map<std::string, std::string> entries;
};

}  // namespace pelko
