/*
 * Maps the central's name to its enum value and back, and wraps the BlueZ back end so that callers
 * need no conditional code. Both builds define the same two functions; without BlueZ, the probe
 * fails at once and the factory returns null.
 */
#include "examples/demo_central.h"

#ifdef PELKO_HAVE_BLUEZ
#include "platform/bluez/bluez_central.h"
#endif

namespace pelko::demo {

std::optional<DemoCentral> parseDemoCentral(std::string_view text) {
  if (text == "sim") return DemoCentral::sim;
  if (text == "bluez") return DemoCentral::bluez;
  return std::nullopt;
}

const char* demoCentralName(DemoCentral central) { return central == DemoCentral::bluez ? "bluez" : "sim"; }

#ifdef PELKO_HAVE_BLUEZ

std::optional<std::string> probeBluez(std::chrono::milliseconds limit) {
  SteadyClock clock;
  EventLoop loop(clock);
  bluez::BluezOptions options;
  options.log = [](const std::string&) {};  // the reason is read below
  // Declared after the loop it uses, so it is destroyed first.
  bluez::BluezCentral central(loop, options);
  // Ends at the first known adapter state or at the limit, whichever comes first.
  loop.runUntil([&] { return central.adapterState() != BleAdapterState::unknown; },
                std::chrono::duration_cast<Duration>(limit));
  switch (central.adapterState()) {
    case BleAdapterState::unknown: return std::string("no Bluetooth adapter found (BlueZ did not answer in time)");
    case BleAdapterState::unavailable:
      // Returned bare, or the message would repeat the same phrase in its brackets.
      if (central.unavailableReason() == "no Bluetooth adapter found") return central.unavailableReason();
      return "no Bluetooth adapter found (" + central.unavailableReason() + ")";
    // Any other state passes, so a known adapter need not be ready yet.
    default: return std::nullopt;
  }
}

std::shared_ptr<BleCentral> makeBluezCentral(EventLoop& loop, std::function<void(const std::string&)> log) {
  bluez::BluezOptions options;
  options.log = std::move(log);
  return std::make_shared<bluez::BluezCentral>(loop, std::move(options));
}

#else

std::optional<std::string> probeBluez(std::chrono::milliseconds) {
  return std::string("no Bluetooth adapter found (this build has no BlueZ back end: PELKO_BLUEZ=OFF)");
}

std::shared_ptr<BleCentral> makeBluezCentral(EventLoop&, std::function<void(const std::string&)>) { return nullptr; }

#endif

}  // namespace pelko::demo
