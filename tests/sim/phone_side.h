// The phone's side of the frame format, written independently of the watch's
// codec, so that the tests check one against the other.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "platform/ble_central.h"

namespace pelko::sim::testing {

// The frames the phone writes for one command, cut at payload size m.
inline std::vector<BleBytes> phoneFrames(std::uint8_t id, std::uint8_t subId, std::uint8_t seq, const BleBytes& payload,
                                         std::size_t m) {
  const std::size_t c = payload.size();
  const std::uint32_t length = static_cast<std::uint32_t>(c + 11);
  BleBytes head = {0xC1, seq, 0x01, 0x01, subId, id,
                   static_cast<std::uint8_t>(length & 0xFF), static_cast<std::uint8_t>((length >> 8) & 0xFF),
                   static_cast<std::uint8_t>((length >> 16) & 0xFF), static_cast<std::uint8_t>(length >> 24), 0x00};
  std::vector<BleBytes> out;
  if (c + 13 <= m) {
    BleBytes f = head;
    f.insert(f.end(), payload.begin(), payload.end());
    if (c == 0) f.insert(f.end(), {0x00, 0x00});
    out.push_back(f);
    return out;
  }
  std::size_t r = c + 11;
  BleBytes first = head;
  if (c + 11 < m) {
    first.insert(first.end(), payload.begin(), payload.end());
    r = 0;
  } else {
    first.insert(first.end(), payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(m - 11));
    r -= m;
  }
  out.push_back(first);
  while (r > 0) {
    const std::size_t from = c - r;
    if (r < m) {
      BleBytes p = {0xC3, seq};
      p.insert(p.end(), payload.begin() + static_cast<std::ptrdiff_t>(from), payload.end());
      out.push_back(p);
      r = 0;
    } else {
      BleBytes p = {0xC2, seq};
      p.insert(p.end(), payload.begin() + static_cast<std::ptrdiff_t>(from),
               payload.begin() + static_cast<std::ptrdiff_t>(from + m));
      out.push_back(p);
      r -= m;
    }
  }
  return out;
}

// The phone's reassembly of the watch's notifications (frames that end with
// the two trailing bytes): complete when the bytes minus 2 reach the length.
class PhoneReassembler {
 public:
  std::optional<BleBytes> feed(const BleBytes& n) {
    if (n.size() < 2) return std::nullopt;
    const std::uint8_t type = n[0];
    const std::uint8_t key = n[1] & 0x7F;
    const bool start = type != 0xC2 && type != 0xC3 && type != 0xCC && type != 0xCD;
    if (start) buffers_[key].clear();
    auto it = buffers_.find(key);
    if (it == buffers_.end()) return std::nullopt;
    BleBytes& b = it->second;
    if (b.empty()) {
      b.insert(b.end(), n.begin(), n.end());
    } else {
      b.insert(b.end(), n.begin() + 2, n.end());
    }
    if (b.size() < 11) return std::nullopt;
    const std::uint64_t length = static_cast<std::uint64_t>(b[6]) | (static_cast<std::uint64_t>(b[7]) << 8) |
                                 (static_cast<std::uint64_t>(b[8]) << 16) | (static_cast<std::uint64_t>(b[9]) << 24);
    if (b.size() - 2 != length) return std::nullopt;
    BleBytes frame = b;
    b.clear();
    return frame;
  }

 private:
  std::map<std::uint8_t, BleBytes> buffers_;
};

}  // namespace pelko::sim::testing
