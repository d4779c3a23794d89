// Parking of running loops at process exit (internal to the engine).
//
// The one piece of process-wide state of the engine layer: the loops that run
// on threads of their own. At exit (one atexit handler, installed with the
// first loop) every loop still listed is parked, so no engine or platform
// thread runs a task while static objects are destroyed. A loop leaves the
// list before its thread is joined. The list also holds each loop's owner, so
// an engine left running at exit stays reachable (no leak report).
#pragma once

namespace pelko {
class EventLoop;
}

namespace pelko::engine {

void parkAtExit(EventLoop* loop, const void* owner);
void forgetAtExit(EventLoop* loop);

}  // namespace pelko::engine
