/*
 * Maintains a two-level map, from object path to interface name to properties, and answers queries
 * by walking it. add(), remove() and change() edit it in place, and the lookups read whatever
 * those edits have left. Relations between objects come from the path stored in a property, with
 * nesting of the paths as the fallback in the downward searches. There is no locking, so edits and
 * lookups have to stay on one thread.
 */
#include "platform/bluez/bluez_object_tree.h"

#include <algorithm>
#include <cctype>

namespace pelko::bluez {
namespace {

// The size check must come first, since std::equal reads as many characters of b as a has. The
// casts keep negative char values out of std::toupper, where they are undefined.
bool sameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

// The slash test stops a sibling with a longer name from matching: "/org/bluez/hci10" starts with
// "/org/bluez/hci1" but has '0' where the slash is needed. A path is not below itself.
bool below(const std::string& path, const std::string& parent) {
  return path.size() > parent.size() + 1 && path.compare(0, parent.size(), parent) == 0 && path[parent.size()] == '/';
}

}  // namespace

// An interface without properties still gets an entry, so has() finds it. Held properties that the
// call does not mention keep their values.
void BluezObjectTree::add(const std::string& path, const InterfaceMap& interfaces) {
  InterfaceMap& object = objects_[path];
  for (const auto& [name, properties] : interfaces) {
    PropertyMap& held = object[name];
    for (const auto& [key, value] : properties) held[key] = value;
  }
}

std::vector<std::string> BluezObjectTree::remove(const std::string& path, const std::vector<std::string>& interfaces) {
  std::vector<std::string> gone;
  auto it = objects_.find(path);
  if (it == objects_.end()) return gone;
  bool subtree = false;
  for (const std::string& name : interfaces) {
    // Tested before the erase below, while the tree still shows whether the object held the
    // interface. Naming one it never had leaves the subtree alone.
    if (name == kDeviceInterface || name == kAdapterInterface) subtree = subtree || it->second.count(name) != 0;
    it->second.erase(name);
  }
  if (subtree) {
    for (auto c = objects_.begin(); c != objects_.end();) {
      if (below(c->first, path)) {
        gone.push_back(c->first);
        c = objects_.erase(c);
      } else {
        ++c;
      }
    }
    it = objects_.find(path);
  }
  // Only the standard interfaces (or none) left: the object is gone.
  const bool empty = std::all_of(it->second.begin(), it->second.end(),
                                 [](const auto& e) { return e.first.rfind("org.bluez.", 0) != 0; });
  if (empty) {
    // The object's own path comes last, after those below it. If it keeps another "org.bluez."
    // interface, it stays in the tree and out of the list, even when its subtree has gone.
    objects_.erase(it);
    gone.push_back(path);
  }
  return gone;
}

bool BluezObjectTree::change(const std::string& path, const std::string& interface, const PropertyMap& changed,
                             const std::vector<std::string>& invalidated) {
  auto it = objects_.find(path);
  if (it == objects_.end()) return false;
  auto iface = it->second.find(interface);
  if (iface == it->second.end()) return false;
  for (const auto& [key, value] : changed) iface->second[key] = value;
  // Runs after the merge, so a key that is both changed and invalidated ends up absent.
  for (const std::string& key : invalidated) iface->second.erase(key);
  return true;
}

const PropertyMap* BluezObjectTree::find(const std::string& path, const std::string& interface) const {
  auto it = objects_.find(path);
  if (it == objects_.end()) return nullptr;
  auto iface = it->second.find(interface);
  // The pointer leads into the tree itself: it dangles once the interface or its object is erased.
  return iface == it->second.end() ? nullptr : &iface->second;
}

std::vector<std::string> BluezObjectTree::withInterface(const std::string& interface) const {
  std::vector<std::string> out;
  for (const auto& [path, interfaces] : objects_) {
    if (interfaces.count(interface) != 0) out.push_back(path);
  }
  return out;
}

std::optional<std::string> BluezObjectTree::deviceByAddress(const std::string& adapterPath,
                                                            const std::string& address) const {
  for (const auto& [path, interfaces] : objects_) {
    auto it = interfaces.find(kDeviceInterface);
    if (it == interfaces.end()) continue;
    const auto adapter = getText(it->second, "Adapter");
    // True means skip. A readable Adapter property decides alone; the path counts only when there
    // is none.
    if (adapter ? *adapter != adapterPath : !below(path, adapterPath)) continue;
    const auto a = getText(it->second, "Address");
    if (a && sameText(*a, address)) return path;
  }
  return std::nullopt;
}

std::vector<std::string> BluezObjectTree::services(const std::string& devicePath) const {
  std::vector<std::string> out;
  for (const auto& [path, interfaces] : objects_) {
    auto it = interfaces.find(kServiceInterface);
    if (it == interfaces.end()) continue;
    const auto device = getText(it->second, "Device");
    if (device ? *device == devicePath : below(path, devicePath)) out.push_back(path);
  }
  return out;
}

std::vector<std::string> BluezObjectTree::characteristics(const std::string& servicePath) const {
  std::vector<std::string> out;
  for (const auto& [path, interfaces] : objects_) {
    auto it = interfaces.find(kCharacteristicInterface);
    if (it == interfaces.end()) continue;
    const auto service = getText(it->second, "Service");
    if (service ? *service == servicePath : below(path, servicePath)) out.push_back(path);
  }
  return out;
}

std::string BluezObjectTree::deviceOf(const std::string& gattPath) const {
  std::string servicePath = gattPath;
  if (const PropertyMap* c = find(gattPath, kCharacteristicInterface)) {
    // A characteristic without a Service leaves "", which matches no service below, so the result
    // is "". A service's own path skips this step.
    servicePath = getText(*c, "Service").value_or("");
  }
  if (const PropertyMap* s = find(servicePath, kServiceInterface)) return getText(*s, "Device").value_or("");
  return "";
}

}  // namespace pelko::bluez
