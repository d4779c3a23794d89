// The standard codec: round trips of every kind and its edge values, and bad
// inputs that must give an error and nothing else.
#include "platform/channel/standard_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace pelko::channel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Encodes values to bytes and decodes them again, comparing values, exact bytes and exact error
// messages. Decoding yields either a value or an error, and two helpers unpack that: one fails the
// test on an error, the other returns the message for comparison. Later tests add method names and
// reply envelopes on top of the plain values. The last codec tests check that decoding from a
// handed-over buffer, and writing a text straight into its call, agree with the ordinary route.
Value decodeOk(const Bytes& bytes) {
  auto decoded = decode(bytes);
  if (auto* error = std::get_if<DecodeError>(&decoded)) {
    ADD_FAILURE() << "decode failed: " << error->message;
    return {};
  }
  return std::get<Value>(decoded);
}

// If decoding succeeds where it should not, the returned text holds the decoded value, so the
// failed comparison shows what was accepted.
std::string decodeError(const Bytes& bytes) {
  auto decoded = decode(bytes);
  if (auto* error = std::get_if<DecodeError>(&decoded)) return error->message;
  return "(decoded: " + describe(std::get<Value>(decoded)) + ")";
}

// Wraps the number 1 in the given number of lists: 2 gives [[1]], and 0 gives the bare number.
Value nested(int depth) {
  Value v = Value(1);
  for (int i = 0; i < depth; ++i) v = Value(Value::List{v});
  return v;
}

TEST(StandardCodec, RoundTripsEveryKindAndItsEdgeValues) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Bytes mib(1 << 20);
  // A pattern that wraps at 256, so 0 gives 7, 8 gives 255 and 9 gives 30. Lost or shifted bytes
  // would show up, which a constant fill would hide.
  for (std::size_t i = 0; i < mib.size(); ++i) mib[i] = static_cast<std::uint8_t>(i * 31 + 7);
  const std::vector<std::pair<const char*, Value>> cases = {
      {"null", Value()},
      {"true", Value(true)},
      {"false", Value(false)},
      {"int32 0", Value(0)},
      {"int32 min", Value(std::numeric_limits<std::int32_t>::min())},
      {"int32 max", Value(std::numeric_limits<std::int32_t>::max())},
      {"int64 min", Value(std::numeric_limits<std::int64_t>::min())},
      {"int64 max", Value(std::numeric_limits<std::int64_t>::max())},
      {"int64 holding a small number", Value(std::int64_t{5})},
      {"double", Value(3.25)},
      {"-0.0", Value(-0.0)},
      {"NaN", Value(nan)},
      {"infinity", Value(std::numeric_limits<double>::infinity())},
      {"smallest subnormal", Value(std::numeric_limits<double>::denorm_min())},
      {"empty text", Value("")},
      {"ASCII text", Value("getAlarm")},
      {"multi-byte UTF-8", Value("超时 · é · 😀")},
      {"text with a NUL", Value(std::string("a\0b", 3))},
      {"empty typed data", Value(Value::Bytes{})},
      {"1 MiB typed data", Value(mib)},
      {"typed data", Value(Value::Bytes{1, 2, 3})},
      {"list of the same integers", Value(Value::List{1, 2, 3})},
      {"empty list", Value(Value::List{})},
      {"empty map", Value(Value::Map{})},
      {"map with keys of every kind, order kept",
       Value(Value::Map{{Value("z"), Value(1)},
                        {Value("a"), Value(Value::List{Value("x"), Value()})},
                        {Value(7), Value(true)},
                        {Value(), Value(2.5)},
                        {Value(Value::Bytes{9}), Value(Value::Map{})}})},
      {"nested to the limit", nested(kMaxDepth)},
  };
  for (const auto& [name, value] : cases) {
    SCOPED_TRACE(name);
    const Bytes bytes = encode(value);
    const Value back = decodeOk(bytes);
    // Equality of values covers NaN too, since a NaN value equals itself here, unlike a plain
    // double. Encoding the result again must give the same bytes, so nothing is changed silently
    // on the way.
    EXPECT_EQ(back, value);
    EXPECT_EQ(back.kind(), value.kind());
    EXPECT_EQ(encode(back), bytes);
  }
}

TEST(StandardCodec, KindsStayApart) {
  // An integer that fits 32 bits decodes as an integer, never as a double.
  const Value small = decodeOk(encode(Value(42)));
  // An accessor of the wrong kind gives an empty result and does not convert: asInteger is empty
  // for a double or a bool, and asDouble is null for an integer.
  ASSERT_TRUE(small.asInteger());
  EXPECT_EQ(*small.asInteger(), 42);
  EXPECT_EQ(small.asDouble(), nullptr);
  EXPECT_EQ(small.asBool(), nullptr);
  // Both widths read as an integer, yet are different values.
  EXPECT_EQ(*decodeOk(encode(Value(std::int64_t{42}))).asInteger(), 42);
  EXPECT_NE(Value(42), Value(std::int64_t{42}));
  EXPECT_NE(Value(42), Value(42.0));
  EXPECT_FALSE(Value(1.0).asInteger());
  EXPECT_FALSE(Value(true).asInteger());
  // Typed data is not a list of integers, in either direction.
  const Value data = decodeOk(encode(Value(Value::Bytes{1, 2, 3})));
  EXPECT_NE(data, Value(Value::List{1, 2, 3}));
  EXPECT_EQ(data.asList(), nullptr);
  EXPECT_EQ(decodeOk(encode(Value(Value::List{1, 2, 3}))).asBytes(), nullptr);
  // -0.0 and 0.0 differ; a NaN equals itself.
  EXPECT_NE(Value(-0.0), Value(0.0));
  // Checked by sign bit, because plain doubles compare -0.0 and 0.0 as equal.
  EXPECT_TRUE(std::signbit(*decodeOk(encode(Value(-0.0))).asDouble()));
  // The factory picks the width from the number: 5 fits 32 bits, while 2 to the power 40 needs 64.
  EXPECT_EQ(Value::integer(5).kind(), Value::Kind::kInt32);
  EXPECT_EQ(Value::integer(std::int64_t{1} << 40).kind(), Value::Kind::kInt64);
}

TEST(StandardCodec, ByteFormIsTaggedLittleEndianWithVariableSizes) {
  EXPECT_EQ(encode(Value()), (Bytes{0x00}));
  EXPECT_EQ(encode(Value(true)), (Bytes{0x01}));
  // The tag comes first, then the four bytes of the number with the lowest, 04, in front.
  EXPECT_EQ(encode(Value(0x01020304)), (Bytes{0x03, 0x04, 0x03, 0x02, 0x01}));
  EXPECT_EQ(encode(Value("ab")), (Bytes{0x07, 0x02, 'a', 'b'}));
  Bytes big = encode(Value(Value::Bytes(300, 0xAA)));
  EXPECT_EQ(big[0], 0x08);
  // Sizes are written seven bits at a time, low bits first, with the top bit set while more
  // follow. 300 is 2 * 128 + 44, so the first byte is 44 + 128 = 0xAC and the second is 2. One
  // tag, two size bytes and 300 data bytes make 303.
  EXPECT_EQ(big[1], 0xAC);  // 300 = 0b10'0101100
  EXPECT_EQ(big[2], 0x02);
  EXPECT_EQ(big.size(), 303u);
}

TEST(StandardCodec, InvalidUtf8IsReplacedWhenWritten) {
  // Both the stray ff and the c3 that lacks its second byte turn into U+FFFD. Writing repairs text
  // this way, while reading rejects it, as the bad inputs below show.
  const Value back = decodeOk(encode(Value(std::string("a\xff" "b\xc3"))));
  EXPECT_EQ(*back.asText(), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
}

TEST(StandardCodec, EveryTruncationOfAValidEncodingIsAnError) {
  const Value value(Value::Map{{Value("k"), Value(Value::List{Value(7), Value(std::int64_t{-1}),
                                                               Value(1.5), Value("é"),
                                                               Value(Value::Bytes{1, 2})})},
                               {Value(true), Value()}});
  const Bytes bytes = encode(value);
  // Stops before the full length, which would be valid. A cut inside a fixed-width item or before
  // a tag reports truncation; a cut that leaves fewer bytes than a size or count promises reports
  // the size.
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    SCOPED_TRACE(cut);
    const Bytes part(bytes.begin(), bytes.begin() + cut);
    const std::string error = decodeError(part);
    EXPECT_TRUE(error.starts_with("truncated") || error.starts_with("size past the end")) << error;
  }
}

TEST(StandardCodec, BadInputsGiveTheirError) {
  Bytes tooDeep;
  // One list more than the limit, each holding the next, around a null. A level takes two bytes,
  // so the first list too many starts at offset 2 * kMaxDepth, the offset expected below; nesting
  // exactly to the limit is covered by the round trips.
  for (int i = 0; i <= kMaxDepth; ++i) tooDeep.insert(tooDeep.end(), {0x0C, 0x01});
  tooDeep.push_back(0x00);
  // Size errors point at the size, not its tag. Nine FF bytes and 01 make 2^64 - 1, which fits 64
  // bits but not the input; a final 02 would need a 65th bit. The map announces two entries, which
  // take at least four bytes, but three follow, so the count is refused before an entry is read. A
  // text with bad UTF-8 is reported at its tag, offset 0.
  const std::vector<std::tuple<const char*, Bytes, std::string>> cases = {
      {"empty input", {}, "truncated at offset 0"},
      {"unknown tag", {0x2A}, "unknown tag 0x2a at offset 0"},
      {"unknown tag inside a list", {0x0C, 0x01, 0xFF}, "unknown tag 0xff at offset 2"},
      {"text size past the end", {0x07, 0x05, 'a'}, "size past the end at offset 1"},
      {"typed data size past the end", {0x08, 0x80, 0x01, 0x00}, "size past the end at offset 1"},
      {"size near 2^64",
       {0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01},
       "size past the end at offset 1"},
      {"size over 64 bits",
       {0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02},
       "size over 64 bits at offset 1"},
      {"varint longer than 10 bytes",
       {0x08, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00},
       "size over 64 bits at offset 1"},
      {"list count past the end", {0x0C, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x00}, "size past the end at offset 1"},
      {"map count past the end", {0x0D, 0x02, 0x00, 0x00, 0x00}, "size past the end at offset 1"},
      {"int32 cut short", {0x03, 0x01, 0x02}, "truncated at offset 3"},
      {"nesting past the limit", tooDeep, "nesting deeper than the limit at offset " + std::to_string(2 * kMaxDepth)},
      {"trailing bytes", {0x00, 0x00}, "trailing bytes at offset 1"},
      {"invalid UTF-8", {0x07, 0x01, 0xFF}, "invalid UTF-8 in a text at offset 0"},
      {"UTF-16 surrogate in UTF-8", {0x07, 0x03, 0xED, 0xA0, 0x80}, "invalid UTF-8 in a text at offset 0"},
      {"overlong UTF-8", {0x07, 0x02, 0xC0, 0x80}, "invalid UTF-8 in a text at offset 0"},
  };
  for (const auto& [name, bytes, expected] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(decodeError(bytes), expected);
  }
}

TEST(StandardCodec, MethodCallAndReplyEnvelopes) {
  const Bytes call = encodeMethodCall("getAlarm", Value(""));
  auto decoded = decodeMethodCall(call);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->method, "getAlarm");
  EXPECT_EQ(decoded->arguments, Value(""));

  const std::vector<MethodReply> replies = {
      MethodReply::success(), MethodReply::success(Value("iOS 17.2")),
      MethodReply::error("E1", "bad", Value(Value::List{1})), MethodReply::error("", ""),
      MethodReply::notImplemented()};
  for (const auto& reply : replies) {
    auto back = decodeReply(encodeReply(reply));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, reply);
  }
  // Not implemented is sent as an empty message, so zero bytes is a valid reply and not a
  // truncated one.
  EXPECT_TRUE(encodeReply(MethodReply::notImplemented()).empty());

  DecodeError error;
  // The bytes hold a valid int32 where the method name must be, so decoding stops on the kind and
  // not on the bytes.
  EXPECT_FALSE(decodeMethodCall(Bytes{0x03, 1, 0, 0, 0, 0x00}, &error));
  EXPECT_EQ(error.message, "a text was expected");
  // The name "a" is complete in three bytes, but the arguments are missing, so the error is at the
  // end of the input.
  EXPECT_FALSE(decodeMethodCall(Bytes{0x07, 0x01, 'a'}, &error));
  EXPECT_EQ(error.message, "truncated at offset 3");
  EXPECT_FALSE(decodeReply(Bytes{0x05, 0x00}, &error));
  EXPECT_EQ(error.message, "unknown reply envelope at offset 0");
  // The first byte marks success and the second is a null value, so the reply is complete and
  // offset 2 is one byte too many.
  EXPECT_FALSE(decodeReply(Bytes{0x00, 0x00, 0x00}, &error));
  EXPECT_EQ(error.message, "trailing bytes at offset 2");
}

TEST(StandardCodec, AHandedOverBufferDecodesAsAView) {
  const Value big(Value::Bytes(100000, 0x5A));
  // Covers a large and a small buffer, a large one inside a list, and an argument with no typed
  // data.
  for (const Value& argument : {big, Value(Value::Bytes{1, 2}), Value(Value::List{big}), Value("t")}) {
    const Bytes call = encodeMethodCall("upload", argument);
    auto fromView = decodeMethodCall(call);
    // Passing a temporary hands the buffer over, while the call above keeps its own. Both must
    // give the same method and arguments.
    auto fromBuffer = decodeMethodCall(Bytes(call));
    ASSERT_TRUE(fromView && fromBuffer);
    EXPECT_EQ(fromBuffer->method, "upload");
    EXPECT_EQ(fromBuffer->arguments, fromView->arguments);
    EXPECT_EQ(fromBuffer->arguments, argument);
    const Bytes reply = encodeReply(MethodReply::success(argument));
    EXPECT_EQ(decodeReply(Bytes(reply))->value, argument);
  }
  Bytes cut = encodeMethodCall("upload", big);
  cut.pop_back();
  DecodeError error;
  EXPECT_FALSE(decodeMethodCall(std::move(cut), &error));
  // The name takes eight bytes: tag, size and six letters. The argument's tag is at 8 and its size
  // at 9, and that size still says 100000 with one byte fewer left.
  EXPECT_EQ(error.message, "size past the end at offset 9");
}

TEST(StandardCodec, ATextWrittenIntoItsCallGivesTheCallsBytes) {
  // Lengths sit on both sides of the points where the size grows: 127 fits one byte and 128 needs
  // two, 16383 fits two and 16384 needs three, and 2^21 needs four.
  std::vector<std::string> texts = {"", "a", "é中", "bad\xff", std::string(127, 'x'), std::string(128, 'x'),
                                    std::string(16383, 'y'), std::string(16384, 'y'), std::string(1 << 21, 'z')};
  // An invalid byte deep inside the longest text. Its replacement takes three bytes for one, so
  // the written size must be that of the repaired text.
  texts.back()[12345] = '\xc0';
  for (const auto& text : texts) {
    // The 200-letter name needs a two-byte size of its own, which moves the start of the text.
    for (const std::string& method : {std::string("getHeartRateNewTimeData"), std::string(200, 'm')}) {
      // The text is added directly to the call's buffer, and finish() is called on a moved call,
      // so the call is not used again afterwards. The bytes must match those of the ordinary
      // encoder, repairs included.
      TextCall call(method);
      call.text().insert(call.text().end(), text.begin(), text.end());
      const Bytes bytes = std::move(call).finish();
      EXPECT_EQ(bytes, encodeMethodCall(method, Value(text))) << text.size();
      auto back = decodeMethodCall(Bytes(bytes));
      ASSERT_TRUE(back);
      EXPECT_EQ(back->method, method);
    }
  }
}

TEST(Value, DescribeGivesOneLineText) {
  // Texts appear without quotes and typed data as two-digit hex, so 0a keeps its leading zero.
  EXPECT_EQ(describe(Value(Value::List{Value(), Value(true), Value(-3), Value("t"),
                                       Value(Value::Bytes{0x0a, 0xff})})),
            "[null, true, -3, t, 0a ff]");
  EXPECT_EQ(describe(Value(Value::Map{{Value("k"), Value(1.5)}})), "{k: 1.5}");
  const Value map(Value::Map{{Value("code"), Value(0)}});
  ASSERT_NE(map.find("code"), nullptr);
  // A key that is absent gives null, so callers have to test the pointer before they use it.
  EXPECT_EQ(map.find("none"), nullptr);
}

}  // namespace
}  // namespace pelko::channel
