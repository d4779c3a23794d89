/*
 * Runs each access to the current runtime's key-value store inside an awaitFor callback and
 * completes the future with what the store returned; save swaps its arguments, since the store
 * takes the key first.
 */
#include "logic/tools/pelko_shared_pref.h"

#include "platform/runtime.h"

namespace pelko {

Future<KeyValueRead> PelkoSharedPref::get(const std::string& key) {
  return CompleterExt::awaitFor<KeyValueRead>([&](Completion<KeyValueRead> done) {
    done(Runtime::current().keyValueStore().get(key));
  });
}

Future<bool> PelkoSharedPref::save(const std::string& value, const std::string& key) {
  return CompleterExt::awaitFor<bool>([&](Completion<bool> done) {
    done(Runtime::current().keyValueStore().set(key, value));
  });
}

}  // namespace pelko
