// The binding switches that the device manager holds.
//
// Authorization: whether a reconnection that the host did not ask for
// verifies the binding (verify) or not (none); the host bridge sets it.
// PairType: one member; nothing reads it.
#pragma once

#include <string>

namespace pelko {

enum class Authorization { none, verify };
enum class PairType { pair };

// "Authorization.none" / "Authorization.verify".
inline std::string toString(Authorization mode) {
  return mode == Authorization::verify ? "Authorization.verify" : "Authorization.none";
}

}  // namespace pelko
