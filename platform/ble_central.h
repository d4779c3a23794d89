// The BLE central seam: every operation, stream and error text that the link
// asks of the phone's Bluetooth LE stack.
//
// What it is for. The link (device manager, connection set-up, reconnection)
// is written against BleCentral only; a platform back end implements it. The
// back ends here are the simulated central of sim/ (SimulatedCentral), which
// tests, the demo and the benchmarks run against, and BlueZ's over D-Bus for
// a Linux host (platform/bluez/bluez_central.h). The link's own layer on top
// of it (the connect with its 30-second limit, the Android-only calls, the
// manufacturer-data texts) is not part of this seam.
//
// Identifiers. Devices are named by an identifier text (on the platform we
// report as, iOS, an upper-case UUID text chosen by the system) and carry the
// name the system knows (possibly empty). Services and characteristics are
// named by UUID texts, always lower-case 128-bit "xxxxxxxx-xxxx-xxxx-xxxx-
// xxxxxxxxxxxx". Every UUID that comes in (a scan filter, a handle) compares
// without regard to case; normalizeUuid() turns the 16- and 32-bit forms
// ("0FF0", "180D", "2A37") into the 128-bit form of the Bluetooth base UUID.
//
// Asynchrony. All calls are made on the thread of the runtime's EventLoop and
// return at once. Every result and every stream event is delivered as a task
// posted to that loop, never inside the call that caused it. Each operation
// calls its callback exactly once. Listener lists are iterated over a copy, so
// a listener may cancel itself or others, or subscribe anew, while it runs.
//
// Streams. listen*() registers a listener and returns a BleSubscription. A
// subscription ends only when cancel() is called: dropping the handle does
// not cancel it (hold it, or use ScopedBleSubscription). After cancel() the
// listener is never called again, not even for an event that was already
// posted. Streams marked "begins with the current value" post that value to
// the new listener first.
//
// Errors. Failures reach the callback as a BleError whose text is one of the
// texts in ble_texts below (the link matches some of them by substring).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/clock.h"

namespace pelko {

using BleBytes = std::vector<std::uint8_t>;

// ---------------------------------------------------------------------------
// UUID texts

// The 128-bit lower-case form of a UUID text: 4 or 8 hex digits are placed in
// the Bluetooth base UUID (0000xxxx-0000-1000-8000-00805f9b34fb), 32 digits
// get their dashes, a 36-character dashed form is lower-cased. Leading and
// trailing blanks and an optional "0x" are ignored. Anything else comes back
// lower-cased and otherwise unchanged.
std::string normalizeUuid(std::string_view text);
// True when both texts name the same UUID (after normalizeUuid).
bool sameUuid(std::string_view a, std::string_view b);

// ---------------------------------------------------------------------------
// States

// The adapter's state. The link acts on `on`, `off` and `unavailable` only.
enum class BleAdapterState { unknown, unavailable, unauthorized, turningOn, on, turningOff, off };

// A device's connection state. A connect request moves a device to
// `connecting` and then to `connected` or `disconnected`; the link acts on
// `connected` and `disconnected` only.
enum class BleConnectionState { disconnected, connecting, connected, disconnecting };

// Text forms for log lines: "BluetoothAdapterState.on",
// "BluetoothConnectionState.connected", ...
std::string toString(BleAdapterState state);
std::string toString(BleConnectionState state);

// ---------------------------------------------------------------------------
// Errors and results

// The error texts of the central. The write path of the link looks for the
// substrings "have you connected first" and "service could not be located on
// the device"; every operation on a device that is not connected fails with
// kNotConnected, a write to a service that the device does not offer (or that
// was not discovered on this connection) with kServiceNotFound.
namespace ble_texts {
inline constexpr std::string_view kNotConnected = "device is not connected, have you connected first?";
inline constexpr std::string_view kServiceNotFound = "the requested service could not be located on the device";
inline constexpr std::string_view kCharacteristicNotFound =
    "the requested characteristic could not be located on the device";
inline constexpr std::string_view kAdapterOff = "bluetooth must be turned on";
inline constexpr std::string_view kNotifyUnsupported = "the characteristic does not support notifications";
inline constexpr std::string_view kNotifyRefused = "the device refused to change the notification state";
inline constexpr std::string_view kWriteUnsupported = "the characteristic does not support write without response";
inline constexpr std::string_view kWriteTooLong = "data longer than allowed for one write";
inline constexpr std::string_view kDiscoveryFailed = "service discovery failed";
// A failure of the platform's Bluetooth stack that no text above names (a
// scan that could not be started, a call the stack left unanswered).
inline constexpr std::string_view kOperationFailed = "the bluetooth stack could not complete the operation";
// The two failures of the link's connect with its 30-second limit (built by
// the link on top of connect() and the connection-state stream, not by the
// central): a disconnected state first, and no state within the limit.
inline constexpr std::string_view kFailedToConnect = "Failed to connect";
inline constexpr std::string_view kFailedToConnectInTime = "Failed to connect in time.";
}  // namespace ble_texts

struct BleError {
  std::string text;
  // Set for time-out errors: how long was waited.
  std::optional<Duration> timeout;
};

// A value or an error; exactly one of the two is present.
template <class T>
struct BleResult {
  std::optional<T> value;
  std::optional<BleError> error;

  static BleResult success(T v) { return BleResult{std::move(v), std::nullopt}; }
  static BleResult failure(BleError e) { return BleResult{std::nullopt, std::move(e)}; }
  bool ok() const { return !error.has_value(); }
};

// Completion of an operation without a value: nullopt is success.
using BleDone = std::function<void(std::optional<BleError>)>;

// ---------------------------------------------------------------------------
// Handles and data

// The platform's kind of a device; the numbers are what the host receives.
enum class BleDeviceType { unknown = 0, classic = 1, le = 2, dualMode = 3 };

// A device handle: a plain value. Two handles name the same device when their
// identifiers are equal; `name` is what the system (or the store) knows,
// `type` what the platform determined of its kind (unknown for a handle made
// from a stored identifier).
struct BleDevice {
  std::string identifier;
  std::string name;
  BleDeviceType type = BleDeviceType::unknown;

  // A handle for a stored identifier (and its stored name), e.g. the bound
  // device; the device need not be near or known to the system.
  static BleDevice fromId(std::string identifier, std::string name = {}) {
    return BleDevice{std::move(identifier), std::move(name)};
  }
  friend bool operator==(const BleDevice& a, const BleDevice& b) { return a.identifier == b.identifier; }
};
// "BluetoothDevice{remoteId: <identifier>, platformName: <name>}"
std::string toString(const BleDevice& device);

// What a scan result advertised. manufacturerData keeps the advertised order.
struct BleAdvertisementData {
  std::string advName;
  std::optional<int> txPowerLevel;
  bool connectable = true;
  std::vector<std::pair<std::uint16_t, BleBytes>> manufacturerData;
  std::vector<std::pair<std::string, BleBytes>> serviceData;  // lower-case 128-bit UUIDs
  std::vector<std::string> serviceUuids;                      // lower-case 128-bit UUIDs
};

struct BleScanResult {
  BleDevice device;  // name: the advertised name, possibly empty
  BleAdvertisementData advertisementData;
  int rssi = 0;
  TimePoint timeStamp{};
};

struct BleCharacteristicProperties {
  bool read = false;
  bool write = false;
  bool writeWithoutResponse = false;
  bool notify = false;
  bool indicate = false;
};

// A characteristic handle, as service discovery returns it. Two handles name
// the same characteristic when device, service and characteristic UUID agree.
struct BleCharacteristic {
  std::string deviceIdentifier;
  std::string serviceUuid;  // lower-case 128-bit
  std::string uuid;         // lower-case 128-bit
  BleCharacteristicProperties properties;

  friend bool operator==(const BleCharacteristic& a, const BleCharacteristic& b) {
    return a.deviceIdentifier == b.deviceIdentifier && a.serviceUuid == b.serviceUuid && a.uuid == b.uuid;
  }
};

struct BleService {
  std::string uuid;  // lower-case 128-bit
  std::string deviceIdentifier;
  bool isPrimary = true;
  std::vector<BleCharacteristic> characteristics;  // in the device's order
};

// A call that the platform side makes into the library: a method name and an
// optional text argument (the platform's log lines come as "blueLog" calls).
struct BlePlatformCall {
  std::string method;
  std::optional<std::string> argument;
};

// ---------------------------------------------------------------------------
// Subscriptions

// The handle of one listener registration. Copies share the registration;
// cancel() is idempotent and ends it for all copies. An empty handle (default
// constructed) is inactive and cancel() on it does nothing.
class BleSubscription {
 public:
  // Shared between the handle and the stream that delivers to the listener.
  struct State {
    bool cancelled = false;
    std::function<void()> onCancel;  // run once by the first cancel()
  };

  BleSubscription() = default;
  explicit BleSubscription(std::shared_ptr<State> state) : state_(std::move(state)) {}

  void cancel() {
    if (!state_ || state_->cancelled) return;
    state_->cancelled = true;
    auto onCancel = std::move(state_->onCancel);
    state_->onCancel = nullptr;
    if (onCancel) onCancel();
  }
  bool active() const { return state_ && !state_->cancelled; }
  explicit operator bool() const { return active(); }

 private:
  std::shared_ptr<State> state_;
};

// Cancels its subscription when it goes out of scope.
class ScopedBleSubscription {
 public:
  ScopedBleSubscription() = default;
  ScopedBleSubscription(BleSubscription s) : sub_(std::move(s)) {}  // NOLINT: implicit on purpose
  ScopedBleSubscription(ScopedBleSubscription&&) = default;
  ScopedBleSubscription& operator=(ScopedBleSubscription&& other) {
    if (this != &other) {
      sub_.cancel();
      sub_ = std::move(other.sub_);
      other.sub_ = BleSubscription();
    }
    return *this;
  }
  ScopedBleSubscription(const ScopedBleSubscription&) = delete;
  ScopedBleSubscription& operator=(const ScopedBleSubscription&) = delete;
  ~ScopedBleSubscription() { sub_.cancel(); }

  BleSubscription& get() { return sub_; }
  void cancel() { sub_.cancel(); }
  bool active() const { return sub_.active(); }

 private:
  BleSubscription sub_;
};

// ---------------------------------------------------------------------------
// The central

class BleCentral {
 public:
  template <class T>
  using Listener = std::function<void(const T&)>;
  template <class T>
  using ResultCallback = std::function<void(BleResult<T>)>;

  BleCentral() = default;
  BleCentral(const BleCentral&) = delete;
  BleCentral& operator=(const BleCentral&) = delete;
  virtual ~BleCentral() = default;

  // --- Adapter ---------------------------------------------------------------

  // Whether the adapter is on; nullopt while the system has not told yet
  // (state unknown).
  virtual void isOn(std::function<void(std::optional<bool>)> done) = 0;
  // The adapter state; begins with the current value.
  virtual BleSubscription listenAdapterState(Listener<BleAdapterState> listener) = 0;

  // --- Scanning --------------------------------------------------------------

  // Scans for `timeout` (zero: until stopScan) for devices that advertise at
  // least one of `withServices` (any UUID form, any case; empty: all
  // devices). A running scan is ended first. `done` is called when this scan
  // ends: at its time-out, on stopScan, on a newer startScan or when the
  // adapter goes off (all success); an error when the adapter is not on.
  // Starting a scan empties the result list (an empty list is posted).
  virtual void startScan(Duration timeout, std::vector<std::string> withServices, BleDone done) = 0;
  // Ends the running scan, if any; `done` follows the scan's own completion.
  virtual void stopScan(BleDone done) = 0;
  // The results of the current (or last) scan: every event is the whole list
  // so far, one entry per device, first seen first, each entry updated by its
  // device's latest advertisement. Begins with the current list.
  virtual BleSubscription listenScanResults(Listener<std::vector<BleScanResult>> listener) = 0;
  // The devices that the system holds connected (by this app or another),
  // with their system names; empty while the adapter is off.
  virtual void connectedSystemDevices(ResultCallback<std::vector<BleDevice>> done) = 0;

  // --- Devices ---------------------------------------------------------------

  // The platform's connect request, automatic reconnection off. `accepted`
  // reports the acceptance of the request (an error when the adapter is not
  // on); the outcome comes on the connection-state stream: `connecting`,
  // then `connected`, or `disconnected` when the device refused. A device
  // that is not reachable stays `connecting` until it is, or until
  // disconnect(). Connecting a connected device is accepted and changes
  // nothing.
  virtual void connect(const BleDevice& device, BleDone accepted) = 0;
  // Ends the connection or the pending connect request; the state stream
  // then reports `disconnected`. Succeeds also when nothing was connected.
  virtual void disconnect(const BleDevice& device, BleDone done) = 0;
  // The device's connection state; begins with the current value.
  virtual BleSubscription listenConnectionState(const BleDevice& device, Listener<BleConnectionState> listener) = 0;
  // The device's ATT MTU (23 while not connected); begins with the current
  // value. One write or notification carries at most MTU - 3 bytes.
  virtual BleSubscription listenMtu(const BleDevice& device, Listener<int> listener) = 0;
  // The device's services with their characteristics, in the device's order.
  // Fails with kNotConnected when the device is not connected.
  virtual void discoverServices(const BleDevice& device, ResultCallback<std::vector<BleService>> done) = 0;

  // --- Characteristics -------------------------------------------------------

  // Enables (or disables) notifications; the result is what the device
  // answered (true: the state is set). Errors: kNotConnected,
  // kServiceNotFound, kCharacteristicNotFound, kNotifyUnsupported,
  // kNotifyRefused.
  virtual void setNotifyValue(const BleCharacteristic& characteristic, bool enable,
                              ResultCallback<bool> done) = 0;
  // The values the device notifies on the characteristic, while notifications
  // are enabled. The subscription outlives disconnections.
  virtual BleSubscription listenValue(const BleCharacteristic& characteristic, Listener<BleBytes> listener) = 0;
  // Write without response. Succeeds when the stack accepted the bytes.
  // Errors: kNotConnected, kServiceNotFound, kCharacteristicNotFound,
  // kWriteUnsupported, kWriteTooLong (more than MTU - 3 bytes).
  virtual void writeWithoutResponse(const BleCharacteristic& characteristic, BleBytes value, BleDone done) = 0;

  // --- Platform methods ------------------------------------------------------

  // "dissPar": removes the bond with the device (identifier text).
  virtual void dissPar(const std::string& identifier, BleDone done) = 0;
  // "createSocket": creates the classic-Bluetooth pairing with the device.
  virtual void createSocket(const std::string& identifier, BleDone done) = 0;
  // "blueLog": the platform's answer text (possibly absent).
  virtual void blueLog(ResultCallback<std::optional<std::string>> done) = 0;
  // Every call that the platform side makes into the library (method
  // "blueLog" with a log text, and any other method). Does not replay.
  virtual BleSubscription listenPlatformCalls(Listener<BlePlatformCall> listener) = 0;
};

}  // namespace pelko
