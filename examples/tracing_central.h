// A BleCentral that forwards to another one and prints the command-service
// traffic: every piece written as "> " and its bytes, every notification as
// "< " and its bytes, in lower-case hex separated by blanks. The payload of
// binding frames (the pairing and authorisation codes) is printed as "**".
//
// Used by the demo's --trace; loop thread only, like the central it wraps.
#pragma once

#include <functional>
#include <string>

#include "logic/link/frame_redaction.h"
#include "platform/ble_central.h"

namespace pelko::demo {

class TracingCentral final : public BleCentral {
 public:
  TracingCentral(BleCentral& inner, std::function<void(const std::string&)> print);

  void isOn(std::function<void(std::optional<bool>)> done) override { inner_.isOn(std::move(done)); }
  BleSubscription listenAdapterState(Listener<BleAdapterState> l) override {
    return inner_.listenAdapterState(std::move(l));
  }
  void startScan(Duration timeout, std::vector<std::string> services, BleDone done) override {
    inner_.startScan(timeout, std::move(services), std::move(done));
  }
  void stopScan(BleDone done) override { inner_.stopScan(std::move(done)); }
  BleSubscription listenScanResults(Listener<std::vector<BleScanResult>> l) override {
    return inner_.listenScanResults(std::move(l));
  }
  void connectedSystemDevices(ResultCallback<std::vector<BleDevice>> done) override {
    inner_.connectedSystemDevices(std::move(done));
  }
  void connect(const BleDevice& d, BleDone accepted) override { inner_.connect(d, std::move(accepted)); }
  void disconnect(const BleDevice& d, BleDone done) override { inner_.disconnect(d, std::move(done)); }
  BleSubscription listenConnectionState(const BleDevice& d, Listener<BleConnectionState> l) override {
    return inner_.listenConnectionState(d, std::move(l));
  }
  BleSubscription listenMtu(const BleDevice& d, Listener<int> l) override {
    return inner_.listenMtu(d, std::move(l));
  }
  void discoverServices(const BleDevice& d, ResultCallback<std::vector<BleService>> done) override {
    inner_.discoverServices(d, std::move(done));
  }
  void setNotifyValue(const BleCharacteristic& c, bool enable, ResultCallback<bool> done) override {
    inner_.setNotifyValue(c, enable, std::move(done));
  }
  BleSubscription listenValue(const BleCharacteristic& c, Listener<BleBytes> l) override;
  void writeWithoutResponse(const BleCharacteristic& c, BleBytes value, BleDone done) override;
  void dissPar(const std::string& id, BleDone done) override { inner_.dissPar(id, std::move(done)); }
  void createSocket(const std::string& id, BleDone done) override { inner_.createSocket(id, std::move(done)); }
  void blueLog(ResultCallback<std::optional<std::string>> done) override { inner_.blueLog(std::move(done)); }
  BleSubscription listenPlatformCalls(Listener<BlePlatformCall> l) override {
    return inner_.listenPlatformCalls(std::move(l));
  }

 private:
  // "xx xx ..." with the payload of binding frames as "**".
  static std::string hexLine(const BleBytes& bytes, FrameRedaction& redaction);

  BleCentral& inner_;
  std::function<void(const std::string&)> print_;
  FrameRedaction written_;
  FrameRedaction received_;
};

}  // namespace pelko::demo
