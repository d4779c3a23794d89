// The engine's Bluetooth LE central manager: everything the link knows about
// the adapter and the devices.
//
// One instance per engine (instance() / _getInstance(), a Runtime instance),
// created by the host bridge while it starts. Construction subscribes to the
// platform's Bluetooth log, reads the adapter state and follows it, subscribes
// to the scan results, and reports the status that the bound devices give
// (unconnected with the last-bound device's name, or none with the empty
// name) to the listeners registered by then. The adapter's "on" (its first
// report included) starts the reconnection of the last-bound watch one
// second later while automatic reconnection is on.
//
// Fields are public: the transport, the file transfer, the store, the health
// sync and the host bridge read them directly, the connection set-up and the
// dispatchers write them. The manager is the send queue's CommandWriteLink.
//
// Status listeners are not owned; they are called synchronously, in
// registration order, on the loop's thread. Everything here runs on the
// loop's thread; results of the asynchronous operations arrive as later tasks.
//
// The connection set-up (connectionDevice, the state streams of the watch and
// the strap, discovery, notifications, writes, disconnect) lives in
// pelko_device_manger_connect.cc.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "logic/link/bind_types.h"
#include "logic/link/blue_device_info.h"
#include "logic/link/bluetooth_central.h"
#include "logic/link/command_write_link.h"
#include "logic/link/frame_redaction.h"
#include "logic/link/pelko_listen.h"
#include "logic/tools/completer_ext.h"
#include "logic/tools/countdown_time.h"
#include "platform/ble_central.h"
#include "platform/engine/lifecycle.h"

namespace pelko {

class PelkoGlobalNotice;

// The application lifecycle state; the manager holds resumed and nothing
// changes it.
enum class AppLifecycleState { resumed, inactive, paused, detached, hidden };

class PelkoDeviceManger final : public CommandWriteLink {
 public:
  using ScanCallBack = std::function<void(const std::vector<BlueDeviceInfo>&)>;

  static constexpr int kDefaultScanSeconds = 15;
  static inline const std::string kCommandServiceUuid = "00000FF0-0000-1000-8000-00805f9b34fb";
  static inline const std::string kHeartRateServiceUuid = "0000180D-0000-1000-8000-00805f9b34fb";

  static PelkoDeviceManger& _getInstance();
  static PelkoDeviceManger& instance() { return _getInstance(); }

  // --- Fields, in their order ------------------------------------------------
  std::optional<BleCharacteristic> writeCharacteristic;
  std::optional<BleCharacteristic> notifyCharacteristic;
  std::optional<BleCharacteristic> heartRateCharacteristic;
  std::vector<BlueDeviceInfo> scanList;
  PelkoGlobalNotice* globalNotice = nullptr;  // set by the reply dispatcher
  PelkoListen* uploadNotice = nullptr;        // set by the file-transfer dispatcher
  std::vector<PelkoBlueConnectionStatusListen*> statusListeners;
  std::optional<BleDevice> currentDevice;
  std::optional<BleDevice> secondDevice;
  BleSubscription notifySubscription;
  BleSubscription heartRateSubscription;
  BleConnectionState deviceState = BleConnectionState::disconnected;
  bool isBlueON = true;
  bool isAuto = true;
  bool isAutoConnecting = false;
  ScanCallBack scanCallBack;
  BluetoothCentral* central = nullptr;
  ConnectionStatus connectionStatus = ConnectionStatus::none;
  std::unique_ptr<CountdownTime> scanCountdown;
  std::function<void(bool)> connectStateListen;
  BleSubscription deviceStateSubscription;
  BleSubscription secondDeviceStateSubscription;
  AppLifecycleState lifecycleState = AppLifecycleState::resumed;
  PairType pairType = PairType::pair;
  Authorization authorization = Authorization::verify;

  // --- Adapter, scanning, bound devices ---------------------------------------

  // Reads whether the adapter is on into isBlueON, calls `callBack` once, then
  // follows the adapter state stream.
  void blueStateON(std::function<void()> callBack);
  // Lists the system's connected devices, then scans for `timeOut` seconds
  // (after a stop and one second) for the command and heart-rate services.
  // `callBack` gets the whole scan list on every change; `endScan` runs when
  // the scan operation ends. With `timeOutFunc` the scan is a reconnection
  // scan: a countdown of `timeOut` seconds stops it and calls timeOutFunc.
  void startScan(ScanCallBack callBack, std::function<void()> endScan = {},
                 int timeOut = kDefaultScanSeconds, std::function<void()> timeOutFunc = {});
  void scanResultsListen();
  void stopScan();
  Future<std::vector<BleDevice>> getConnectedDevices();
  Future<std::vector<BlueDeviceInfo>> getBindDevices();
  // Sets the status from the bound devices and reports it; completes (true)
  // after the report.
  Future<bool> updateBindDeviceName();
  void deviceStateErrorListen();

  // --- Notify routing ----------------------------------------------------------

  // Subscribes to the values of the notify characteristic (routing them to the
  // dispatchers by first byte) or of the heart-rate characteristic (logged).
  void listenCharacteristicValue(const BleCharacteristic& characteristic);

  // --- Status and reconnection ---------------------------------------------------

  void setConnectionStatusNotify(PelkoBlueConnectionStatusListen* listener);
  void postConnectionStatusNotify(ConnectionStatus status, const std::optional<std::string>& deviceName,
                                  int progress = 0);
  void startTimesScan();
  void autoConnect();
  void setIsAuto(bool value);

  // True when the platform reports the watch connected.
  bool isWatchConnected() const { return deviceState == BleConnectionState::connected; }
  // currentDevice's name, absent without a current device.
  std::optional<std::string> currentDeviceName() const;

  // --- Connection set-up (pelko_device_manger_connect.cc) ------------------------

  // Connects `device` (a watch, or a strap whose name contains "Polar");
  // completes with true when the connect request succeeded. The one-shot
  // `connectStateListen` is told whether the link became usable.
  Future<bool> connectionDevice(const BleDevice& device, std::function<void(bool)> connectStateListen = {});
  void _connectStateListenCallBack(bool value);
  void queryBlueState();
  void queryBlueState2();
  Future<bool> deviceToDiscoverServices(const BleDevice& device);
  Future<bool> characteristicToSetNotifyValue(const BleCharacteristic& characteristic);
  Future<bool> characteristicToWriteValue(const BleCharacteristic& characteristic, const Bytes& bytes);
  Future<bool> disconnectDevice(const BleDevice& device);

  // --- CommandWriteLink ------------------------------------------------------------
  bool canWriteCommand() const override;
  Future<bool> characteristicToWriteValue(const Bytes& piece) override;
  void disconnectAfterWriteFailure() override;

  // Runs `task` `delay` from now unless the manager is gone by then.
  void later(Duration delay, std::function<void()> task);

  PelkoDeviceManger(const PelkoDeviceManger&) = delete;
  PelkoDeviceManger& operator=(const PelkoDeviceManger&) = delete;

 private:
  friend class Runtime;
  PelkoDeviceManger();
  ~PelkoDeviceManger() override;

  void onAdapterState(BleAdapterState state);
  // Steps of the link set-up (pelko_device_manger_connect.cc).
  void setUpCommandService(const BleDevice& device, const BleService& service);
  void enableCommandNotifications(const BleDevice& device, const BleCharacteristic& characteristic);
  void setUpHeartRateService(const BleDevice& device, const BleService& service);
  void verifyBinding(const BleDevice& device);
  void readDeviceInfo(const BleDevice& device);
  void routeNotification(const BleBytes& value);
  bool inConnectState() const {
    return connectionStatus == ConnectionStatus::connecting || connectionStatus == ConnectionStatus::connect;
  }

  // Observes the application lifecycle for the engine; acts on nothing.
  class LifecycleWatch final : public engine::LifecycleObserver {
   public:
    void didChangeAppLifecycleState(engine::LifecycleState) override {}
  };

  LifecycleWatch lifecycleWatch_;
  BleSubscription blueLogSubscription_;
  BleSubscription adapterSubscription_;
  BleSubscription scanResultsSubscription_;
  FrameRedaction routingRedaction_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pelko
