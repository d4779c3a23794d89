// The application home the host sets: every file the logic writes lies in its
// documents folder (the day logs) or its databases folder (the store).
#pragma once

#include <string>

namespace pelko {

struct AppHome {
  std::string root;  // absolute path, no trailing slash

  std::string documentsDir() const { return root + "/Documents"; }
  std::string databasesDir() const { return root + "/Databases"; }
  // The store's database file, in the databases folder.
  static constexpr const char* kStoreFileName = "pelko.db";
  std::string storeFile() const { return databasesDir() + "/" + kStoreFileName; }
  // The protected key-value store's file (owner-only).
  std::string keyValueFile() const { return root + "/Library/keychain.json"; }
};

}  // namespace pelko
