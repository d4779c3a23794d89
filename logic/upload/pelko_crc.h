// The checksum of file transfers: CRC-16/XMODEM (polynomial 0x1021, initial
// value 0, no reflection, no final XOR; "123456789" gives 0x31C3).
//
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <span>

namespace pelko {

// The checksum of `data`; pass a previous result as `crc` to continue it.
std::uint16_t crc16Xmodem(std::span<const std::uint8_t> data, std::uint16_t crc = 0);

// Whether a reply's 32-bit crc field matches the checksum of the first
// `offset` bytes of `file`. An offset beyond the file never matches, and
// neither does a field whose upper two bytes are not 0.
bool crcMatchesPrefix(std::span<const std::uint8_t> file, std::uint64_t offset,
                      std::uint32_t replyCrc);

}  // namespace pelko
