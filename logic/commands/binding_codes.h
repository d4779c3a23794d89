// The binding codes in the protected key-value store.
//
// A code is kept as the JSON text of its bytes: decimal numbers separated by
// "," without blanks, inside "[" and "]" ("[]" for no bytes); codes are
// compared in that form. The watch's authorisation code lives under the
// watch's identifier text, the last pairing code a watch sent under
// "pairingCode". These texts are secrets: nothing here logs them, and callers
// must not either. Pure functions.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace pelko {

inline constexpr char kPairingCodeKey[] = "pairingCode";

std::string bytesJsonText(std::span<const std::uint8_t> bytes);
// The same for the bytes of a schema `bytes` field.
std::string bytesJsonText(const std::string& bytes);
// The same form for a list of integers (a typed pairing code: one integer per
// UTF-16 code unit, then 0).
std::string integersJsonText(std::span<const std::int64_t> values);

}  // namespace pelko
