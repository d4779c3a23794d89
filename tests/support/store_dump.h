// Test helpers: a stable text of everything a store file holds, and a digest
// of a text, for checking that a change leaves stored rows and day-log bytes
// exactly as they were.
//
// storeDumpText(path) opens the SQLite file read-only and writes, table by
// table in name order, the table's CREATE statement and every row in row-id
// order with each value's type and bytes (integers in decimal, reals with 17
// significant digits, texts and blobs with their length). Indexes are left
// out: they change no row. Empty when the file cannot be read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pelko::testing {

std::string storeDumpText(const std::string& path);

// 64-bit FNV-1a of `text`.
std::uint64_t fnv1a64(std::string_view text);

// "<size>:<digest in hex>", for an assertion that shows both.
std::string sizeAndDigest(std::string_view text);

}  // namespace pelko::testing
