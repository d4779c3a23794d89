/*
 * Answers the central's calls with fixed values or errors, keeping only a reference to the loop.
 * Results travel in posted tasks that own their callback and value and do not capture `this`, so a
 * queued task needs nothing from the central itself. A stream's returned subscription and its
 * queued task share one State, which is how a cancel reaches a value still waiting.
 */
#include "sdk/facade/unavailable_central.h"

#include <memory>
#include <string>
#include <utility>

namespace pelko::sdk {

// Defined here rather than in the header, which works because its callers are all in this file; a
// use from another file would not link.
template <class T>
BleSubscription UnavailableCentral::once(Listener<T> listener, T value) {
  auto state = std::make_shared<BleSubscription::State>();
  loop_.post([state, listener = std::move(listener), value = std::move(value)] {
    // The flag is read when the task runs, not when it is posted, so a cancel made in between
    // still suppresses the value.
    if (!state->cancelled && listener) listener(value);
  });
  return BleSubscription(state);
}

// Posts no task, so the callers' listeners are dropped unheard; the fresh State only gives the
// subscription something to hold.
BleSubscription UnavailableCentral::silent() { return BleSubscription(std::make_shared<BleSubscription::State>()); }

void UnavailableCentral::fail(BleDone done, std::string_view text) {
  // The text is copied into the error now, because a string_view may no longer be valid when the
  // task runs.
  loop_.post([done = std::move(done), error = BleError{std::string(text), std::nullopt}] {
    if (done) done(error);
  });
}

void UnavailableCentral::isOn(std::function<void(std::optional<bool>)> done) {
  loop_.post([done = std::move(done)] {
    if (done) done(false);
  });
}

BleSubscription UnavailableCentral::listenAdapterState(Listener<BleAdapterState> listener) {
  return once(std::move(listener), BleAdapterState::unavailable);
}

void UnavailableCentral::startScan(Duration, std::vector<std::string>, BleDone done) {
  fail(std::move(done), ble_texts::kAdapterOff);
}

void UnavailableCentral::stopScan(BleDone done) {
  loop_.post([done = std::move(done)] {
    // An empty optional means no error: stopping succeeds even though startScan fails, so cleanup
    // needs no special case.
    if (done) done(std::nullopt);
  });
}

BleSubscription UnavailableCentral::listenScanResults(Listener<std::vector<BleScanResult>> listener) {
  return once(std::move(listener), std::vector<BleScanResult>{});
}

void UnavailableCentral::connectedSystemDevices(ResultCallback<std::vector<BleDevice>> done) {
  loop_.post([done = std::move(done)] {
    if (done) done(BleResult<std::vector<BleDevice>>::success({}));
  });
}

// The error goes to `accepted` alone; a connection state listener hears nothing from this call.
void UnavailableCentral::connect(const BleDevice&, BleDone accepted) {
  fail(std::move(accepted), ble_texts::kAdapterOff);
}

void UnavailableCentral::disconnect(const BleDevice&, BleDone done) {
  loop_.post([done = std::move(done)] {
    if (done) done(std::nullopt);
  });
}

BleSubscription UnavailableCentral::listenConnectionState(const BleDevice&, Listener<BleConnectionState> listener) {
  return once(std::move(listener), BleConnectionState::disconnected);
}

BleSubscription UnavailableCentral::listenMtu(const BleDevice&, Listener<int> listener) {
  return once(std::move(listener), 23);
}

void UnavailableCentral::discoverServices(const BleDevice&, ResultCallback<std::vector<BleService>> done) {
  loop_.post([done = std::move(done)] {
    // fail() takes a BleDone, so the error is wrapped here in the result type this callback
    // expects.
    if (done) done(BleResult<std::vector<BleService>>::failure(BleError{std::string(ble_texts::kNotConnected), {}}));
  });
}

void UnavailableCentral::setNotifyValue(const BleCharacteristic&, bool, ResultCallback<bool> done) {
  loop_.post([done = std::move(done)] {
    if (done) done(BleResult<bool>::failure(BleError{std::string(ble_texts::kNotConnected), {}}));
  });
}

BleSubscription UnavailableCentral::listenValue(const BleCharacteristic&, Listener<BleBytes>) { return silent(); }

void UnavailableCentral::writeWithoutResponse(const BleCharacteristic&, BleBytes, BleDone done) {
  fail(std::move(done), ble_texts::kNotConnected);
}

void UnavailableCentral::dissPar(const std::string&, BleDone done) { fail(std::move(done), ble_texts::kAdapterOff); }

void UnavailableCentral::createSocket(const std::string&, BleDone done) {
  fail(std::move(done), ble_texts::kAdapterOff);
}

void UnavailableCentral::blueLog(ResultCallback<std::optional<std::string>> done) {
  loop_.post([done = std::move(done)] {
    // Success holding nullopt: a caller has to check the inner optional as well as the result.
    if (done) done(BleResult<std::optional<std::string>>::success(std::nullopt));
  });
}

BleSubscription UnavailableCentral::listenPlatformCalls(Listener<BlePlatformCall>) { return silent(); }

}  // namespace pelko::sdk
