// Internal to the facade: the central a facade uses when the host chose none.
// Its adapter is unavailable: the state stream reports `unavailable`, isOn()
// false, scans and connects fail with the adapter text, lists are empty.
// Every result is posted to the loop, never given inside the call.
#pragma once

#include "platform/ble_central.h"
#include "platform/event_loop.h"

namespace pelko::sdk {

class UnavailableCentral final : public BleCentral {
 public:
  explicit UnavailableCentral(EventLoop& loop) : loop_(loop) {}

  void isOn(std::function<void(std::optional<bool>)> done) override;
  BleSubscription listenAdapterState(Listener<BleAdapterState> listener) override;
  void startScan(Duration timeout, std::vector<std::string> withServices, BleDone done) override;
  void stopScan(BleDone done) override;
  BleSubscription listenScanResults(Listener<std::vector<BleScanResult>> listener) override;
  void connectedSystemDevices(ResultCallback<std::vector<BleDevice>> done) override;
  void connect(const BleDevice& device, BleDone accepted) override;
  void disconnect(const BleDevice& device, BleDone done) override;
  BleSubscription listenConnectionState(const BleDevice& device, Listener<BleConnectionState> listener) override;
  BleSubscription listenMtu(const BleDevice& device, Listener<int> listener) override;
  void discoverServices(const BleDevice& device, ResultCallback<std::vector<BleService>> done) override;
  void setNotifyValue(const BleCharacteristic& characteristic, bool enable, ResultCallback<bool> done) override;
  BleSubscription listenValue(const BleCharacteristic& characteristic, Listener<BleBytes> listener) override;
  void writeWithoutResponse(const BleCharacteristic& characteristic, BleBytes value, BleDone done) override;
  void dissPar(const std::string& identifier, BleDone done) override;
  void createSocket(const std::string& identifier, BleDone done) override;
  void blueLog(ResultCallback<std::optional<std::string>> done) override;
  BleSubscription listenPlatformCalls(Listener<BlePlatformCall> listener) override;

 private:
  // A subscription whose listener hears `value` once (later), unless it was
  // cancelled first.
  template <class T>
  BleSubscription once(Listener<T> listener, T value);
  BleSubscription silent();
  void fail(BleDone done, std::string_view text);

  EventLoop& loop_;
};

}  // namespace pelko::sdk
