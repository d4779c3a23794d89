/*
 * Joins the file transfer to the device manager in both directions: frames go out through a link
 * that forwards to the manager, and replies come back through the notice pointer stored in it. The
 * link holds no state of its own and looks the manager up on each call. Binding overwrites
 * whatever notice was set before.
 */
#include "logic/upload/upload_link_binding.h"

#include "logic/link/pelko_device_manger.h"
#include "platform/runtime.h"

namespace pelko {

namespace {

// Writes through the device manager: the watch's platform state and its
// command service's write characteristic.
class DeviceMangerUploadLink final : public UploadLink {
 public:
  bool isWatchConnected() const override {
    const PelkoDeviceManger* manager = Runtime::current().find<PelkoDeviceManger>();
    return manager && manager->isWatchConnected();
  }

  Future<bool> writeFrame(const Bytes& frame) override {
    PelkoDeviceManger& manager = PelkoDeviceManger::instance();
    if (!manager.writeCharacteristic) return Future<bool>::ready(false);
    return manager.characteristicToWriteValue(*manager.writeCharacteristic, frame);
  }
};

}  // namespace

void bindUploadNotice(PelkoFileListen* notice) { PelkoDeviceManger::instance().uploadNotice = notice; }

// Clears the slot only while it still holds this notice: after bind A, bind B, unbind A, B stays
// bound. Does nothing once the runtime or manager is gone.
void unbindUploadNotice(PelkoFileListen* notice) {
  Runtime* runtime = Runtime::currentOrNull();
  if (!runtime) return;
  if (PelkoDeviceManger* manager = runtime->find<PelkoDeviceManger>(); manager && manager->uploadNotice == notice) {
    manager->uploadNotice = nullptr;
  }
}

UploadLink* defaultUploadLink() { return &Runtime::current().instance<DeviceMangerUploadLink>(); }

}  // namespace pelko
