// How deep JSON from outside may nest before a tree is built of it.
//
// nlohmann's trees copy and dump themselves one call per level, so a JSON
// text that a damaged or edited store holds, nested many thousand levels
// deep, would overflow the stack. The logic builds a tree only of a text
// nested at most kMaxJsonTreeDepth levels deep and treats a deeper one as a
// text that is no JSON. The bound is far above anything the logic writes
// itself (a stored list nests two levels).
//
// jsonNestingDepth() only counts: plain function, any thread, no stack of
// its own; parseJsonTree() builds a tree under that rule.
#pragma once

#include <string_view>

namespace pelko {

inline constexpr int kMaxJsonTreeDepth = 512;

// The deepest nesting of arrays and objects in a JSON text, strings skipped
// (an empty array or object counts as one level); stops counting once past
// `limit`, so the answer is then some value above `limit`. Well-formedness
// is not checked: a text that is no JSON gives some depth.
int jsonNestingDepth(std::string_view text, int limit);

// The tree of `text` (an nlohmann json type), or a discarded value when the
// text is no JSON or nests deeper than kMaxJsonTreeDepth. Never throws.
template <class Json>
Json parseJsonTree(std::string_view text) {
  if (jsonNestingDepth(text, kMaxJsonTreeDepth) > kMaxJsonTreeDepth) return Json(Json::value_t::discarded);
  return Json::parse(text, nullptr, /*allow_exceptions=*/false);
}

}  // namespace pelko
