// Builds record streams for the parser tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace pelko::testing {

using Bytes = std::vector<std::uint8_t>;

class StreamBuilder {
 public:
  // One record: key, index, u32 length of `value`, value.
  StreamBuilder& record(std::uint8_t key, const Bytes& value, std::uint8_t index = 0) {
    return recordWithLength(key, static_cast<std::uint32_t>(value.size()), value, index);
  }
  // A record whose length field says `length` whatever the value holds.
  StreamBuilder& recordWithLength(std::uint8_t key, std::uint32_t length, const Bytes& value,
                                  std::uint8_t index = 0) {
    bytes_.push_back(key);
    bytes_.push_back(index);
    for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(static_cast<std::uint8_t>(length >> shift));
    bytes_.insert(bytes_.end(), value.begin(), value.end());
    return *this;
  }
  StreamBuilder& raw(const Bytes& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
};

// `size` bytes whose byte i holds (i + 1) & 0xFF, so every field of a layout
// decodes to a value that tells its offset.
inline Bytes pattern(std::size_t size) {
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(i + 1);
  return out;
}
// The little-endian value of `width` pattern bytes at `offset`.
inline std::uint64_t patternValue(std::size_t offset, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t k = 0; k < width; ++k) value |= static_cast<std::uint64_t>((offset + k + 1) & 0xFF) << (8 * k);
  return value;
}
inline Bytes patternBytes(std::size_t offset, std::size_t count) {
  Bytes out;
  for (std::size_t k = 0; k < count; ++k) out.push_back(static_cast<std::uint8_t>(offset + k + 1));
  return out;
}

}  // namespace pelko::testing
