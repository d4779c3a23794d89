// Any bytes: decoding never reads out of bounds, never throws and never
// allocates past what the input can hold; whatever decodes re-encodes and
// decodes to the same value, whose encoding is then a fixed point. The method-call and reply
// envelopes go the same way.
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <span>

#include "platform/channel/standard_codec.h"

using namespace pelko::channel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> bytes(data, size);
  auto decoded = decode(bytes);
  if (auto* value = std::get_if<Value>(&decoded)) {
    const std::vector<std::uint8_t> again = encode(*value);
    if (again.size() > size) std::abort();  // only sizes written longer than needed shrink
    auto back = decode(again);
    if (!std::holds_alternative<Value>(back) || std::get<Value>(back) != *value) std::abort();
    if (encode(std::get<Value>(back)) != again) std::abort();
  }
  // The envelopes, from a view and from a buffer handed over (which may keep
  // a large typed-data argument in place): both read the same.
  auto call = decodeMethodCall(bytes);
  auto owned = decodeMethodCall(std::vector<std::uint8_t>(data, data + size));
  if (call.has_value() != owned.has_value()) std::abort();
  if (call) {
    if (owned->method != call->method || owned->arguments != call->arguments) std::abort();
    auto back = decodeMethodCall(encodeMethodCall(*call));
    if (!back || back->method != call->method || back->arguments != call->arguments) std::abort();
  }
  auto reply = decodeReply(bytes);
  auto ownedReply = decodeReply(std::vector<std::uint8_t>(data, data + size));
  if (reply.has_value() != ownedReply.has_value()) std::abort();
  if (reply) {
    if (!(*ownedReply == *reply)) std::abort();
    auto back = decodeReply(encodeReply(*reply));
    if (!back || !(*back == *reply)) std::abort();
  }
  return 0;
}
