/*
 * Keeps text entries as one JSON object in a file, with an in-memory copy that the first
 * successful load fills. Reads are answered from that copy. Each set writes the complete object to
 * disk and updates the copy only after the file was replaced, so memory never runs ahead of the
 * file.
 */
#include "platform/key_value_store.h"

#include <nlohmann/json.hpp>

#include "platform/file_system.h"

namespace pelko {

FileKeyValueStore::FileKeyValueStore(FileSystem& fs, std::string path)
    : fs_(fs), path_(std::move(path)) {}

bool FileKeyValueStore::load() {
  if (loaded_) return true;
  // No file yet means an empty store, whereas a file that cannot be read or parsed fails and
  // leaves loaded_ false, so the next call tries again.
  if (!fs_.fileExists(path_)) {
    loaded_ = true;
    return true;
  }
  auto text = fs_.readFile(path_);
  if (!text) return false;
  nlohmann::json doc = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return false;
  std::map<std::string, std::string> entries;
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    // One value that is not a string refuses the whole file; entries_ is still untouched, as the
    // map is built aside.
    if (!it.value().is_string()) return false;
    entries.emplace(it.key(), it.value().get<std::string>());
  }
  entries_ = std::move(entries);
  loaded_ = true;
  return true;
}

KeyValueRead FileKeyValueStore::get(const std::string& key) {
  if (!load()) return {false, std::nullopt};
  auto it = entries_.find(key);
  if (it == entries_.end()) return {true, std::nullopt};
  return {true, it->second};
}

bool FileKeyValueStore::set(const std::string& key, const std::string& value) {
  // Without this, a set after a failed load would replace the unread entries with just the new
  // one.
  if (!load()) return false;
  auto next = entries_;
  next[key] = value;
  nlohmann::json doc = nlohmann::json::object();
  for (const auto& [k, v] : next) doc[k] = v;
  auto slash = path_.find_last_of('/');
  if (slash != std::string::npos && !fs_.createDirs(path_.substr(0, slash))) return false;
  // A key or value that is not UTF-8 cannot be stored as given: replacing
  // its bytes would store another value (and could overwrite another key).
  std::string text;
  try {
    text = doc.dump();
  } catch (const nlohmann::json::exception&) {
    return false;
  }
  if (!fs_.replaceFile(path_, text, 0600)) return false;
  entries_ = std::move(next);
  return true;
}

KeyValueRead MemoryKeyValueStore::get(const std::string& key) {
  if (failReads) return {false, std::nullopt};
  auto it = entries.find(key);
  if (it == entries.end()) return {true, std::nullopt};
  return {true, it->second};
}

bool MemoryKeyValueStore::set(const std::string& key, const std::string& value) {
  if (failWrites) return false;
  entries[key] = value;
  return true;
}

}  // namespace pelko
