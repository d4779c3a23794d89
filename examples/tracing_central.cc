/*
 * Formats each outgoing write and each incoming value as one hex line, prints it, then hands the
 * unchanged bytes on; the two directions keep separate FrameRedaction objects, so what is observed
 * in one does not affect the other.
 */
#include "examples/tracing_central.h"

#include <cstdio>

namespace pelko::demo {

TracingCentral::TracingCentral(BleCentral& inner, std::function<void(const std::string&)> print)
    : inner_(inner), print_(std::move(print)) {}

std::string TracingCentral::hexLine(const BleBytes& bytes, FrameRedaction& redaction) {
  const bool commandFrame = !bytes.empty() && bytes[0] >= 0xC1 && bytes[0] <= 0xCD;
  // The && keeps empty values and first bytes outside 0xC1 to 0xCD away from observe, so they
  // leave the redaction state alone and are printed whole.
  const bool sensitive = commandFrame && redaction.observe(bytes);
  // A first piece (0xC1) shows its 11-byte head, later pieces their 2 bytes.
  const std::size_t shown = !sensitive ? bytes.size() : (bytes[0] == 0xC1 ? 11 : 2);
  std::string out;
  out.reserve(bytes.size() * 3);
  char buf[4];
  for (std::size_t i = 0; i < bytes.size() && i < shown; ++i) {
    std::snprintf(buf, sizeof buf, i == 0 ? "%02x" : " %02x", bytes[i]);
    out += buf;
  }
  if (sensitive && bytes.size() > shown) out += " **";
  return out;
}

BleSubscription TracingCentral::listenValue(const BleCharacteristic& c, Listener<BleBytes> l) {
  return inner_.listenValue(c, [this, l = std::move(l)](const BleBytes& value) {
    print_("< " + hexLine(value, received_));
    l(value);
  });
}

void TracingCentral::writeWithoutResponse(const BleCharacteristic& c, BleBytes value, BleDone done) {
  // Printed first, because value is moved from in the next call.
  print_("> " + hexLine(value, written_));
  inner_.writeWithoutResponse(c, std::move(value), std::move(done));
}

}  // namespace pelko::demo
