/*
 * Computes the checksum one byte at a time with a 256-entry table built at compile time, and uses
 * it to check a file's prefix.
 */
#include "logic/upload/pelko_crc.h"

#include <array>

namespace pelko {

namespace {

constexpr std::array<std::uint16_t, 256> makeTable() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned crc = i << 8;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
    // Bits shifted above the sixteenth stay in the wider unsigned during the loop and are cut off
    // by this cast.
    table[i] = static_cast<std::uint16_t>(crc);
  }
  return table;
}

constexpr std::array<std::uint16_t, 256> kTable = makeTable();

}  // namespace

std::uint16_t crc16Xmodem(std::span<const std::uint8_t> data, std::uint16_t crc) {
  for (const std::uint8_t byte : data) {
    crc = static_cast<std::uint16_t>((crc << 8) ^ kTable[((crc >> 8) ^ byte) & 0xFF]);
  }
  return crc;
}

bool crcMatchesPrefix(std::span<const std::uint8_t> file, std::uint64_t offset,
                      std::uint32_t replyCrc) {
  // first() requires a count within the span, so this check must precede it.
  if (offset > file.size()) return false;
  return replyCrc == crc16Xmodem(file.first(static_cast<std::size_t>(offset)));
}

}  // namespace pelko
