// How a failing expectation prints a facade message: its one-line text form.
// (GoogleTest's own printer for protobuf messages trips a false -Wrestrict of
// GCC 12 in optimised builds.) Found by argument-dependent lookup, and chosen
// over GoogleTest's PrintTo as the more constrained template.
#pragma once

#include <concepts>
#include <ostream>

#include <google/protobuf/message.h>

namespace pelko::sdk {

template <class T>
  requires std::derived_from<T, google::protobuf::Message>
void PrintTo(const T& message, std::ostream* os) {
  *os << message.ShortDebugString();
}

}  // namespace pelko::sdk
