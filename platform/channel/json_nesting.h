// How deep JSON may nest: before a tree is built of it, and in the answer
// texts the logic sends the facade.
//
// nlohmann's trees copy and dump themselves one call per level, so a JSON
// text that a damaged or edited store holds, nested many thousand levels
// deep, would overflow the stack. The logic builds a tree only of a text
// nested at most kMaxJsonTreeDepth levels deep and treats a deeper one as a
// text that is no JSON. The bound is far above anything the logic writes
// itself (a stored list nests two levels).
//
// The facade reads no answer text nested deeper than kMaxAnswerDepth. The
// logic sends a stored JSON column as JSON only when the answer that carries
// it stays within that bound, counting the levels around the column:
// kMaxRowsColumnDepth in a rows answer {"code":..,"data":[{column: X}],..}
// (3 levels around X), kMaxRowColumnDepth in a single-row answer
// {"code":..,"data":{column: X},..} (2 levels); a deeper column goes as its
// text, so the facade can leave out that row alone.
//
// jsonNestingDepth() only counts: plain function, any thread, no stack of
// its own; parseJsonTree() builds a tree under that rule.
#pragma once

#include <algorithm>
#include <string_view>

namespace pelko {

inline constexpr int kMaxJsonTreeDepth = 512;

inline constexpr int kMaxAnswerDepth = 100;
inline constexpr int kMaxRowsColumnDepth = kMaxAnswerDepth - 3;
inline constexpr int kMaxRowColumnDepth = kMaxAnswerDepth - 2;

// The deepest nesting of arrays and objects in a JSON text, strings skipped
// (an empty array or object counts as one level); stops counting once past
// `limit`, so the answer is then some value above `limit`. Well-formedness
// is not checked: a text that is no JSON gives some depth.
int jsonNestingDepth(std::string_view text, int limit);

// The tree of `text` (an nlohmann json type), or a discarded value when the
// text is no JSON or nests deeper than `maxDepth` (never more than
// kMaxJsonTreeDepth). Never throws.
template <class Json>
Json parseJsonTree(std::string_view text, int maxDepth = kMaxJsonTreeDepth) {
  maxDepth = std::min(maxDepth, kMaxJsonTreeDepth);
  if (jsonNestingDepth(text, maxDepth) > maxDepth) return Json(Json::value_t::discarded);
  return Json::parse(text, nullptr, /*allow_exceptions=*/false);
}

}  // namespace pelko
