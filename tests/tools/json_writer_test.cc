// The streaming JSON writer and the written-form check, against what
// nlohmann's parse and dump make of the same values and texts.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "logic/tools/json_dump_form.h"
#include "logic/tools/json_writer.h"

namespace pelko {
namespace {

using Json = nlohmann::ordered_json;

std::string dumped(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

TEST(JsonWriter, WritesWhatDumpWrites) {
  // The explicit length 6 keeps the NUL and what follows it, which a plain literal would cut to
  // "nul". The broken sequences fail in different ways: a stray byte, a character cut short, an
  // encoded surrogate, an overlong form and a code point above U+10FFFF.
  const std::vector<std::string> texts = {
      "", "plain", "q\"b\\s/", std::string("nul\0in", 6), "\x01\x08\x09\x0a\x0b\x0c\x0d\x1f\x7f",
      "é中😀", "bad\xff", "cut\xe4\xb8", "\xed\xa0\x80", "\xc0\xaf", "\xf4\x90\x80\x80", "\xf0\x9f\x98\x80 end"};
  // JSON has no infinity, so dump() writes null for it and the writer has to match. Negative zero
  // must keep its sign.
  const std::vector<double> reals = {0.0, -0.0, 1.0, 0.1, 1e300, -1.5e-300, 5e-324, 1e21, 123456.789,
                                     std::numeric_limits<double>::infinity()};
  for (const auto& t : texts) {
    std::string out;
    JsonWriter(out).string(t);
    EXPECT_EQ(out, dumped(Json(t))) << Json(t).dump(-1, ' ', true, Json::error_handler_t::replace);
  }
  for (double d : reals) {
    std::string out;
    JsonWriter(out).real(d);
    EXPECT_EQ(out, dumped(Json(d)));
  }

  // A nested value written both ways, into a string and into bytes.
  Json tree = Json::object();
  // The smallest 64-bit integer is built by subtraction because 9223372036854775808 does not fit a
  // long long literal.
  tree["a"] = Json::array({1, -9223372036854775807LL - 1, Json::object(), Json::array(), nullptr});
  tree["k\"\x01"] = Json::object({{"x", "y"}});
  tree["r"] = 2.5;
  // The parameter is a forwarding reference so that one call sequence can drive temporaries of
  // both writers. Keys come in the order of the tree above, since ordered_json dumps them in
  // insertion order.
  auto write = [](auto&& out) {
    out.beginObject();
    out.key("a");
    out.beginArray();
    out.integer(1);
    out.integer(std::numeric_limits<std::int64_t>::min());
    out.beginObject();
    out.endObject();
    out.beginArray();
    out.endArray();
    out.null();
    out.endArray();
    out.key("k\"\x01");
    out.beginObject();
    out.key("x");
    out.string("y");
    out.endObject();
    out.key("r");
    out.raw("2.5");
    out.endObject();
  };
  std::string text;
  std::vector<std::uint8_t> bytes;
  write(JsonWriter(text));
  write(JsonByteWriter(bytes));
  EXPECT_EQ(text, dumped(tree));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), text);
}

TEST(JsonDumpForm, TrueExactlyWhenParseAndDumpGiveTheTextBack) {
  const std::vector<std::string> texts = {
      // As dump() writes them.
      "[]", "{}", "0", "-1", "123456789012345678", "9223372036854775807", "-9223372036854775808",
      "18446744073709551615", "1.5", "-0.0", "100.0", "1e-07", "1e+300", "5e-324", "0.1", "true", "false", "null",
      R"("")", R"("a\"b\\c\n\t\b\f\r\u0001\u001f")", "\"\x7f é中😀\"", R"([{"offset":1,"value":60},{"offset":2,"value":0}])",
      R"({"a":1,"A":1,"b":{"a":1}})", R"([{},[],{"":0},[[]],{"k":{"k":{}}}])",
      // Not as dump() writes them, or no JSON at all.
      "", " []", "[] ", "[1, 2]", "{\"a\" :1}", "-0", "01", "[01]", "1.50", "1e2", "1E-7", "1.0e+300", "+1", "1.",
      ".5", "12345678901234567890123", "18446744073709551616", "-9223372036854775809", "1e400", "1e-400", "[1,]",
      "[,1]", "{\"a\":1,}", "{\"a\"}", "{1:2}", "[1]x", "[1][2]", "nul", "True", R"("\/")", R"("\u00e9")",
      R"("\u000a")", R"("\u001F")", R"("\ud83d\ude00")", "\"a\x01\"", "\"unterminated", "\"bad\xff\"", "\"\xc0\xaf\"",
      "\xef\xbb\xbf[1]", R"({"a":1,"a":2})", R"({"a":{"b":1},"c":{"b":2},"a":3})", "[", "]", "{", "[[1]", "[1]]",
      std::string(3000, '['), "/* c */ [1]",
  };
  for (const auto& text : texts) {
    const Json parsed = Json::parse(text, nullptr, false);
    const bool reproduced = !parsed.is_discarded() && dumped(parsed) == text;
    EXPECT_EQ(isDumpForm(text), reproduced) << text.substr(0, 80);
  }
  // Nested deeper than a dump() of the parsed tree could recurse on this
  // stack; the answer is known from how the text is made.
  const std::string open(2000, '['), close(2000, ']');
  EXPECT_TRUE(isDumpForm(open + "1" + close));
  EXPECT_FALSE(isDumpForm(open + "1 " + close));
  // Many keys in one object are left to the parse.
  std::string wide = "{";
  for (int i = 0; i < 100; ++i) wide += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":1";
  wide += "}";
  EXPECT_FALSE(isDumpForm(wide));
}

}  // namespace
}  // namespace pelko
