// Whether a JSON text is already in the form that nlohmann's dump() writes,
// so that parsing it and dumping the result would give the same bytes and the
// text can be copied instead.
//
// isDumpForm(text) is true only when `text` is one JSON value with nothing
// before or after it and:
//   - no blank outside the texts;
//   - every text well-formed UTF-8, with no escape but those that dump()
//     writes (\" \\ \b \t \n \f \r, and \u00xx in lower case for the other
//     control characters) and no character raw that dump() escapes;
//   - no key twice in one object (a parse keeps the last value at the first
//     place), compared as written;
//   - integers without a leading zero, "-0" or a value beyond 64 bits; reals
//     that read back (correctly rounded) as a finite double whose shortest
//     text, as dump() writes it, is the real as written ("1.5", "1e-07",
//     "100.0"; not "1.50", "1e2" or "1E-7").
//   - arrays and objects nested at most `maxDepth` deep (an empty one counts
//     as a level).
// When in doubt it answers false: a false answer only costs the parse.
// The scan costs no stack, however deep the text. Any thread.
#pragma once

#include <limits>
#include <string_view>

namespace pelko {

bool isDumpForm(std::string_view text, int maxDepth = std::numeric_limits<int>::max());

}  // namespace pelko
