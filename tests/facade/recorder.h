// Test support: callbacks that write what they receive as one event text each.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "sdk/facade/pelko_sdk.h"
#include "sdk/proto/message_api.h"

namespace pelko::sdk::testing {

// Gives two lower-case digits per byte with single spaces between them, so {0xf8, 0x07, 0x01}
// becomes "f8 07 01" and no bytes give an empty string.
inline std::string hex(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  char buffer[4];
  for (const auto b : bytes) {
    std::snprintf(buffer, sizeof buffer, "%02x", b);
    if (!out.empty()) out += ' ';
    out += buffer;
  }
  return out;
}

// A message of any type with one field its schema lacks (127 = 1): it crosses
// the channel as the bytes f8 07 01, whatever the type.
template <class M>
M taggedMessage() {
  // The key of field 127 as a varint is 127 * 8 + 0 = 1016, written as f8 07, and the value 1
  // follows as 01.
  M m;
  const std::vector<std::uint8_t> unknown{0xf8, 0x07, 0x01};
  setUnknownFields(m, unknown);
  return m;
}

// Each callback holds a pointer to its Recorder and its own copy of the tag. The Recorder must
// stay in place for as long as the callbacks may be called.
struct Recorder {
  std::vector<std::string> events;

  // Empties the list while returning it, so the next check sees only later events.
  std::vector<std::string> take() { return std::exchange(events, {}); }

  template <class M>
  PelkoSDK::ModelCallback<M> model(std::string tag = "model") {
    // A message that encodes to no bytes leaves the event ending in a space after the type name;
    // expected texts must include it.
    return [this, tag](const M& m) { events.push_back(tag + " " + protoMessageName(m) + " " + hex(encode(m))); };
  }
  // Serves any callback without arguments, so tests also pass it with the tags "failed" and
  // "endScan".
  PelkoSDK::SuccessCallback ok(std::string tag = "ok") {
    return [this, tag] { events.push_back(tag); };
  }
  PelkoSDK::FailureArgumentCallback fail(std::string tag = "fail") {
    // An empty message leaves a trailing space, as in "fail -1 ".
    return [this, tag](std::int64_t code, const std::string& message) {
      events.push_back(tag + " " + std::to_string(code) + " " + message);
    };
  }
  PelkoSDK::ProgressCallback progress(std::string tag = "progress") {
    return [this, tag](std::int64_t percent) { events.push_back(tag + " " + std::to_string(percent)); };
  }
  PelkoSDK::DevicesCallback devices(std::string tag = "devices") {
    return [this, tag](std::vector<std::shared_ptr<ScanDeviceModel>> list) {
      // The count comes first, so an empty list still leaves a visible event, "devices 0".
      std::string text = tag + " " + std::to_string(list.size());
      for (const auto& d : list) text.append(" ").append(d->toJsonText());
      events.push_back(text);
    };
  }
  PelkoSDK::StateCallback state(std::string tag = "state") {
    return [this, tag](connectionStatus status, const std::string& name) {
      events.push_back(tag + " " + std::to_string(rawValue(status)) + " " + name);
    };
  }
  std::function<void(bool)> connected(std::string tag = "connect") {
    return [this, tag](bool ok) { events.push_back(tag + (ok ? " true" : " false")); };
  }
  template <class T>
  PelkoSDK::AnswerCallback<T> answer(std::string tag = "answer") {
    return [this, tag](std::shared_ptr<BaseModel<T>> m) { events.push_back(tag + " " + m->toJsonText()); };
  }
};

}  // namespace pelko::sdk::testing
