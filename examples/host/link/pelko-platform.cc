// Links with `pkg-config --cflags --libs pelko-platform` alone.
#include "platform/clock.h"
#include "platform/event_loop.h"

int main() {
  pelko::VirtualClock clock;
  pelko::EventLoop loop(clock);
  int ran = 0;
  loop.post([&] { ++ran; });
  loop.runUntilIdle();
  return ran == 1 ? 0 : 1;
}
