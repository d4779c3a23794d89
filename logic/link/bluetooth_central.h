// The link's BLE central layer: the platform central (BleCentral) plus the
// operations the link adds on top of it.
//
// connect() completes when the device reports connected and fails with a
// time-out error ("Failed to connect" on a disconnected state, "Failed to
// connect in time." after 30 seconds, after which the device is disconnected).
// dissPar() calls the platform only on Android; createSocket() always.
// listenBlueLog() yields the platform's "blueLog" answer first, then the text
// of every "blueLog" call the platform side makes. getNiceHexArray() and
// getNiceManufacturerData() are the scan result texts the host receives.
//
// BleManger is the engine's holder of the BluetoothCentral. It starts with the
// central published into the engine's Runtime (Runtime::bleCentral()); a test
// may install another with setPlatformCentral() before the device manager is
// first used. The platform central is not owned and must
// outlive the engine's runtime. Loop thread only; every callback runs as a
// later task of the loop.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "platform/ble_central.h"

namespace pelko {

class BluetoothCentral {
 public:
  static constexpr Duration kConnectLimit = std::chrono::seconds(30);

  explicit BluetoothCentral(BleCentral* platform = nullptr) : platform_(platform) {}

  // The platform central; null when none was installed.
  BleCentral* platform() const { return platform_; }
  void setPlatform(BleCentral* platform) { platform_ = platform; }
  BleCentral* operator->() const { return platform_; }

  void connect(const BleDevice& device, BleDone done);
  void dissPar(const BleDevice& device, BleDone done);
  void createSocket(const BleDevice& device, BleDone done);
  BleSubscription listenBlueLog(std::function<void(const std::optional<std::string>&)> listener);

  static std::string getNiceHexArray(std::span<const std::uint8_t> bytes);
  static std::string getNiceManufacturerData(const BleAdvertisementData& advertisementData);

 private:
  BleCentral* platform_;
};

class BleManger {
 public:
  static BleManger& _getInstance();
  static BleManger& instance() { return _getInstance(); }

  // Installs the platform central of this engine.
  void setPlatformCentral(BleCentral* platform) { central.setPlatform(platform); }

  BluetoothCentral central;

 private:
  friend class Runtime;
  BleManger();
};

}  // namespace pelko
