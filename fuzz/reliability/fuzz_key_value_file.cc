// Loads the protected key-value store from a file with arbitrary content, as
// a damaged or foreign file would be found at start-up, then reads and
// writes through it.
//
// Checks: a file that does not load fails every read and write (reporting
// the store failed, never a wrong value) and is left as it was; a file that
// loads gives each key the value it holds; a write of a UTF-8 key and value
// succeeds and a new store over the same file reads both the written value
// and every other entry back unchanged; a key or value that is not UTF-8 is
// refused and changes nothing.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/file_system.h"
#include "platform/key_value_store.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// A folder of the run's own in the temporary directory ($TMPDIR, else
// /tmp), removed with its content when the process exits.
struct ScratchDir {
  std::string path;
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pelko_fuzz_kv_XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    path = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

const std::string& scratchPath() {
  static const ScratchDir dir;
  static const std::string path = dir.path + "/keys.json";
  return path;
}

bool isUtf8(const std::string& text) {
  try {
    (void)nlohmann::json(text).dump();
    return true;
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string key = in.ConsumeRandomLengthString(64);
  const std::string value = in.ConsumeRandomLengthString(64);
  const std::string content = in.ConsumeRemainingBytesAsString();

  pelko::PosixFileSystem fs;
  const std::string path = scratchPath();
  check(fs.replaceFile(path, content, 0600));

  // What the file holds, read independently of the store.
  const auto doc = nlohmann::json::parse(content, nullptr, false);
  bool loadable = doc.is_object();
  std::map<std::string, std::string> expected;
  if (loadable) {
    for (auto it = doc.begin(); it != doc.end(); ++it) {
      if (!it.value().is_string()) {
        loadable = false;
        break;
      }
      expected.emplace(it.key(), it.value().get<std::string>());
    }
  }

  pelko::FileKeyValueStore store(fs, path);
  const pelko::KeyValueRead first = store.get(key);
  check(first.ok == loadable);
  if (!loadable) {
    check(!first.value);
    check(!store.set(key, value));
    check(fs.readFile(path) == content);
    return 0;
  }
  auto found = expected.find(key);
  check(first.value == (found == expected.end() ? std::nullopt : std::optional(found->second)));

  // Only UTF-8 keys and values can be stored as given; anything else is
  // refused and changes nothing.
  const bool storable = isUtf8(key) && isUtf8(value);
  check(store.set(key, value) == storable);
  if (storable) expected[key] = value;
  pelko::FileKeyValueStore again(fs, path);
  for (const auto& [k, v] : expected) {
    check(store.get(k).value == v);
    const pelko::KeyValueRead r = again.get(k);
    check(r.ok && r.value == v);
  }
  if (!storable && !expected.count(key)) check(!again.get(key).value);
  return 0;
}
