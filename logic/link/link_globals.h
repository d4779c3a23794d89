// The engine-wide numbers of the command link: the sequence counter and the
// payload size.
//
// Each engine has its own LinkGlobals (a Runtime instance), so the numbering
// and the negotiated payload size of one engine never leak into another.
// sequenceCounter is the sequence number handed out last (0..127; the next
// frame takes counter + 1, after 127 it takes 0); only the head encoder moves
// it. payloadSize is the number of bytes one written piece of a command frame
// carries, at least 13 so that a payload-less frame fits one piece; the link
// set-up sets it from the device's MTU answer after each connection, the
// transport and the file transfer read it. Loop thread only.
#pragma once

#include <cstdint>

namespace pelko {

class Runtime;

class LinkGlobals {
 public:
  static constexpr std::int64_t kMinPayloadSize = 13;
  // Before the device has answered the MTU command: the default BLE ATT
  // payload (MTU 23 minus 3).
  static constexpr std::int64_t kInitialPayloadSize = 20;

  static LinkGlobals& instance();

  int sequenceCounter() const { return sequenceCounter_; }
  // Values outside 0..127 are taken modulo 128.
  void setSequenceCounter(int value);
  // Hands out the next sequence number and stores it as the counter.
  int nextSequence();

  std::int64_t payloadSize() const { return payloadSize_; }
  // A value below 13 is taken as 13.
  void setPayloadSize(std::int64_t value);

 private:
  friend class Runtime;
  LinkGlobals() = default;

  int sequenceCounter_ = 0;
  std::int64_t payloadSize_ = kInitialPayloadSize;
};

// Short forms for the engine of the calling code.
inline int sequenceCounter() { return LinkGlobals::instance().sequenceCounter(); }
inline std::int64_t payloadSize() { return LinkGlobals::instance().payloadSize(); }

}  // namespace pelko
