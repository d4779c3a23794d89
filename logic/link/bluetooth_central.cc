/*
 * Adds connection tracking, a time limit, a log stream and hex texts to the platform central. A
 * connect attempt goes through three stages: the platform's answer, then a timer together with a
 * state listener, then one shared finishing step that whichever event comes first runs. Operations
 * without a platform central report an error through a posted task, except the log stream, which
 * returns an empty subscription. BleManger keeps one such layer per Runtime.
 */
#include "logic/link/bluetooth_central.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/console.h"
#include "platform/event_loop.h"
#include "platform/runtime.h"

namespace pelko {

namespace {

// Posting lets the caller return before its callback runs, so these early exits behave like a real
// platform answer.
void postDone(BleDone done, std::optional<BleError> error) {
  Runtime::current().loop().post([done = std::move(done), error = std::move(error)] { done(error); });
}

BleError noCentral() { return BleError{"no BLE central", std::nullopt}; }

}  // namespace

BleManger& BleManger::_getInstance() { return Runtime::current().instance<BleManger>(); }

BleManger::BleManger() : central(Runtime::current().bleCentral()) {}

void BluetoothCentral::connect(const BleDevice& device, BleDone done) {
  if (!platform_) {
    postDone(std::move(done), noCentral());
    return;
  }
  // State shared by the callbacks of one attempt. The shared pointers they capture keep it alive
  // after connect() has returned.
  struct Attempt {
    BleDone done;
    BleSubscription states;
    TimerId limit = 0;
    bool finished = false;
  };
  auto attempt = std::make_shared<Attempt>();
  attempt->done = std::move(done);
  // The callbacks keep the central the attempt started with, even if setPlatform() installs
  // another one meanwhile.
  BleCentral* platform = platform_;
  // The single way out of an attempt. The flag makes later events harmless, so done runs at most
  // once, and both the listener and the timer are released before it is called.
  auto finish = [](const std::shared_ptr<Attempt>& a, std::optional<BleError> error) {
    if (a->finished) return;
    a->finished = true;
    a->states.cancel();
    if (a->limit) Runtime::current().loop().cancel(a->limit);
    // Moved out first, so the attempt no longer holds the callback while it runs.
    auto cb = std::move(a->done);
    if (cb) cb(std::move(error));
  };
  platform->connect(device, [attempt, platform, device, finish](std::optional<BleError> error) {
    if (error) {
      finish(attempt, std::move(error));
      return;
    }
    // The limit starts when the platform has accepted the connect request, not when connect() was
    // called.
    attempt->limit = Runtime::current().loop().schedule(kConnectLimit, [attempt, platform, device, finish] {
      // The timer has already fired, so clearing its id keeps finish from cancelling it.
      attempt->limit = 0;
      if (attempt->finished) return;
      platform->disconnect(device, [](std::optional<BleError>) {});
      finish(attempt, BleError{std::string(ble_texts::kFailedToConnectInTime), kConnectLimit});
    });
    // Started after the timer, so a reported state finds a timer id that finish can cancel. States
    // other than connected and disconnected leave the attempt waiting.
    attempt->states = platform->listenConnectionState(device, [attempt, finish](const BleConnectionState& state) {
      if (attempt->finished) return;
      Runtime::current().console().print("connect##########:" + toString(state));
      if (state == BleConnectionState::connected) {
        finish(attempt, std::nullopt);
      } else if (state == BleConnectionState::disconnected) {
        finish(attempt, BleError{std::string(ble_texts::kFailedToConnect), kConnectLimit});
      }
    });
  });
}

void BluetoothCentral::dissPar(const BleDevice& device, BleDone done) {
  // On iOS this succeeds without a platform call, even when no central is installed.
  if (Runtime::current().platform().isIOS) {
    postDone(std::move(done), std::nullopt);
    return;
  }
  if (!platform_) {
    postDone(std::move(done), noCentral());
    return;
  }
  platform_->dissPar(device.identifier, std::move(done));
}

void BluetoothCentral::createSocket(const BleDevice& device, BleDone done) {
  if (!platform_) {
    postDone(std::move(done), noCentral());
    return;
  }
  platform_->createSocket(device.identifier, std::move(done));
}

// Two sources feed one listener, so it is held in a shared pointer. Both check the same cancelled
// flag, which also silences the one-time answer if it arrives after cancellation. A failed answer
// reaches the listener as an absent text.
BleSubscription BluetoothCentral::listenBlueLog(
    std::function<void(const std::optional<std::string>&)> listener) {
  if (!platform_) return {};
  auto shared = std::make_shared<std::function<void(const std::optional<std::string>&)>>(std::move(listener));
  auto state = std::make_shared<BleSubscription::State>();
  BleSubscription handle(state);
  platform_->blueLog([shared, state](BleResult<std::optional<std::string>> answer) {
    if (state->cancelled) return;
    (*shared)(answer.ok() ? *answer.value : std::optional<std::string>());
  });
  BleSubscription calls = platform_->listenPlatformCalls([shared, state](const BlePlatformCall& call) {
    if (state->cancelled) return;
    if (call.method == "blueLog") (*shared)(call.argument);
  });
  // Cancelling the returned handle passes on to the inner subscription, which the caller never
  // sees.
  state->onCancel = [calls]() mutable { calls.cancel(); };
  return handle;
}

std::string BluetoothCentral::getNiceHexArray(std::span<const std::uint8_t> bytes) {
  std::string out;
  // Room for two digits and the closing zero; bytes 10 and 255 give "0A:FF".
  char buf[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ':';
    std::snprintf(buf, sizeof buf, "%02X", bytes[i]);
    out += buf;
  }
  return out;
}

// Joins the hex texts, strips the brackets, splits at the colons and joins the pieces in reverse.
// One entry with bytes 4C 00 02 becomes "02:00:4C". The keys of the entries do not appear in the
// result.
std::string BluetoothCentral::getNiceManufacturerData(const BleAdvertisementData& advertisementData) {
  if (advertisementData.manufacturerData.empty()) return "N/A";
  std::string text = "[";
  for (std::size_t i = 0; i < advertisementData.manufacturerData.size(); ++i) {
    if (i) text += ", ";
    text += getNiceHexArray(advertisementData.manufacturerData[i].second);
  }
  text += "]";
  // Uses currentOrNull so that the text can also be built where no Runtime exists; only the
  // console line is left out.
  if (Runtime* rt = Runtime::currentOrNull()) rt->console().print("res==" + text);
  if (auto open = text.find('['); open != std::string::npos) text.erase(open, 1);
  if (auto close = text.find(']'); close != std::string::npos) text.erase(close, 1);
  std::vector<std::string> pieces;
  std::size_t from = 0;
  while (true) {
    const std::size_t at = text.find(':', from);
    pieces.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) break;
    from = at + 1;
  }
  std::reverse(pieces.begin(), pieces.end());
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i) out += ':';
    out += pieces[i];
  }
  return out;
}

}  // namespace pelko
