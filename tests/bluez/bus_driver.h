// Runs a test over the D-Bus path on virtual time: the event loop (which
// the logic, the simulated central and the scripted BlueZ's simulation share),
// the scripted BlueZ's connection, and the central's bus thread.
//
// Virtual time moves only when both sides of the bus are quiet: settle()
// runs the loop's ready tasks and the scripted BlueZ's calls, then makes a
// round trip through the central's own connection (BlueZ's answer arrives
// after every signal it sent before), and repeats until a round trip finds
// nothing new to do. runUntil() and advance() then move the clock timer by
// timer, settling after each, so a 25-second time-out still takes no real
// time and no D-Bus message is overtaken by a timer.
#pragma once

#include <functional>

#include "platform/bluez/bluez_central.h"
#include "platform/event_loop.h"
#include "tests/bluez/scripted_bluez.h"

namespace pelko::testing {

class BusDriver {
 public:
  BusDriver(EventLoop& loop, ScriptedBluez& bluez, bluez::BluezCentral& central)
      : loop_(loop), bluez_(bluez), central_(central) {}

  void settle();
  bool runUntil(const std::function<bool()>& done, Duration limit);
  void advance(Duration d);

 private:
  EventLoop& loop_;
  ScriptedBluez& bluez_;
  bluez::BluezCentral& central_;
};

}  // namespace pelko::testing
