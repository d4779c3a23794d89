/*
 * Finds the current runtime's link numbers and keeps each stored value in its range.
 */
#include "logic/link/link_globals.h"

#include "platform/runtime.h"

namespace pelko {

LinkGlobals& LinkGlobals::instance() { return Runtime::current().instance<LinkGlobals>(); }

void LinkGlobals::setSequenceCounter(int value) {
  // Adding 128 lifts negative remainders: -1 becomes 127, while 130 becomes 2.
  sequenceCounter_ = ((value % 128) + 128) % 128;
}

int LinkGlobals::nextSequence() {
  sequenceCounter_ = sequenceCounter_ >= 127 ? 0 : sequenceCounter_ + 1;
  return sequenceCounter_;
}

void LinkGlobals::setPayloadSize(std::int64_t value) {
  payloadSize_ = value < kMinPayloadSize ? kMinPayloadSize : value;
}

}  // namespace pelko
