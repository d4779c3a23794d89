// The logic's access to the protected key-value store (the binding codes).
//
// get(key) completes with the stored text, nullopt when the key was never
// saved, or ok = false when the store failed. save(value, key) (value first)
// completes with the store's real outcome: true only once the value is stored.
// Both complete as later tasks of the loop. Values are never logged.
#pragma once

#include <string>

#include "logic/tools/completer_ext.h"
#include "platform/key_value_store.h"

namespace pelko {

class PelkoSharedPref {
 public:
  static Future<KeyValueRead> get(const std::string& key);
  static Future<bool> save(const std::string& value, const std::string& key);
};

}  // namespace pelko
