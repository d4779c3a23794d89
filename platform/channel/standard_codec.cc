/*
 * Turns Values, method calls and replies into bytes and back. A value is a tag byte followed by
 * its payload, and lists and maps nest by recursion; a call is a text and one value, a reply is an
 * envelope byte and its values. Encoding appends to one growing vector. Decoding runs through a
 * Reader that remembers its first error and returns null values after it, so the entry points read
 * everything, call requireEnd() and then look at failed() before they trust the result.
 */
#include "platform/channel/standard_codec.h"

#include <bit>
#include <cstring>
#include <limits>

namespace pelko::channel {

namespace {

// Wire values shared by encodeValue and Reader::value, so both must change together. A byte
// without a name here, such as 0x05, is refused as an unknown tag.
enum Tag : std::uint8_t {
  kTagNull = 0x00,
  kTagTrue = 0x01,
  kTagFalse = 0x02,
  kTagInt32 = 0x03,
  kTagInt64 = 0x04,
  kTagDouble = 0x06,
  kTagText = 0x07,
  kTagBytes = 0x08,
  kTagList = 0x0C,
  kTagMap = 0x0D,
};

using Out = std::vector<std::uint8_t>;

// Writes seven bits per byte, lowest first, with the top bit set while more follow: 300 becomes
// 0xAC 0x02, and zero still takes one byte.
void putSize(std::uint64_t n, Out& out) {
  while (n >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(n | 0x80));
    n >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(n));
}

// Writes little-endian on every host and without alignment padding, so the int32 1 becomes 01 00
// 00 00.
template <class T>
void putFixed(T v, Out& out) {
  std::uint8_t raw[sizeof(T)];
  std::memcpy(raw, &v, sizeof(T));
  if constexpr (std::endian::native == std::endian::big) {
    for (std::size_t i = sizeof(T); i-- > 0;) out.push_back(raw[i]);
  } else {
    out.insert(out.end(), raw, raw + sizeof(T));
  }
}

// Length of the valid UTF-8 sequence starting at s[i], or 0 when invalid.
std::size_t utf8Sequence(const unsigned char* s, std::size_t size, std::size_t i) {
  const unsigned char c = s[i];
  if (c < 0x80) return 1;
  std::size_t n;
  std::uint32_t cp;
  if ((c & 0xE0) == 0xC0) {
    n = 2;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  // Must come before the loop, which would otherwise read past the end on a cut-off sequence.
  if (size - i < n) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((s[i + k] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (s[i + k] & 0x3F);
  }
  // Smallest code point for each length, indexed by n, which refuses overlong forms: C0 80 decodes
  // to 0, below the 0x80 a two-byte sequence needs. ED A0 80 decodes to 0xD800 and fails as a
  // surrogate.
  static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

bool validUtf8(const unsigned char* s, std::size_t size) {
  for (std::size_t i = 0; i < size;) {
    // Fast path over ASCII, eight bytes at a time.
    if (size - i >= 8) {
      std::uint64_t word;
      std::memcpy(&word, s + i, 8);
      // The mask tests the top bit of each of the eight bytes, so byte order does not matter. If
      // one is set, the steps below advance by single characters until a whole word is ASCII
      // again.
      if ((word & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    std::size_t n = utf8Sequence(s, size, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

void putText(const std::string& text, Out& out) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  if (validUtf8(s, text.size())) {
    putSize(text.size(), out);
    out.insert(out.end(), s, s + text.size());
    return;
  }
  // Each byte that starts no valid sequence becomes U+FFFD, three bytes long, so a text ending in
  // the cut-off E2 82 gets two of them. The size is written after the repair because the text
  // grows, and the result passes the Reader's UTF-8 check.
  std::string fixed;
  fixed.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = utf8Sequence(s, text.size(), i);
    if (n == 0) {
      fixed += "\xEF\xBF\xBD";
      ++i;
    } else {
      fixed.append(text, i, n);
      i += n;
    }
  }
  putSize(fixed.size(), out);
  out.insert(out.end(), fixed.begin(), fixed.end());
}

// The accessors are dereferenced without a check, which relies on each one matching the kind()
// just switched on.
void encodeValue(const Value& v, Out& out) {
  switch (v.kind()) {
    case Value::Kind::kNull:
      out.push_back(kTagNull);
      return;
    case Value::Kind::kBool:
      out.push_back(*v.asBool() ? kTagTrue : kTagFalse);
      return;
    case Value::Kind::kInt32:
      out.push_back(kTagInt32);
      putFixed(static_cast<std::int32_t>(*v.asInteger()), out);
      return;
    case Value::Kind::kInt64:
      out.push_back(kTagInt64);
      putFixed(static_cast<std::int64_t>(*v.asInteger()), out);
      return;
    case Value::Kind::kDouble:
      out.push_back(kTagDouble);
      putFixed(*v.asDouble(), out);
      return;
    case Value::Kind::kText:
      out.push_back(kTagText);
      putText(*v.asText(), out);
      return;
    case Value::Kind::kBytes: {
      const auto& bytes = *v.asBytes();
      out.push_back(kTagBytes);
      putSize(bytes.size(), out);
      out.insert(out.end(), bytes.begin(), bytes.end());
      return;
    }
    case Value::Kind::kList: {
      const auto& list = *v.asList();
      out.push_back(kTagList);
      putSize(list.size(), out);
      for (const auto& item : list) encodeValue(item, out);
      return;
    }
    case Value::Kind::kMap: {
      const auto& map = *v.asMap();
      out.push_back(kTagMap);
      // Counts pairs, not values: a map of three entries writes 3 and then six values.
      putSize(map.size(), out);
      for (const auto& [key, item] : map) {
        encodeValue(key, out);
        encodeValue(item, out);
      }
      return;
    }
  }
}

// A rough size of the encoding, to reserve once for large typed data.
std::size_t sizeHint(const Value& v) {
  // Eleven is the tag plus the longest size, ten bytes. Too small a hint costs just another
  // allocation, as with a text that grows in repair.
  if (auto* b = v.asBytes()) return b->size() + 11;
  if (auto* t = v.asText()) return t->size() + 11;
  return 16;
}

// A cursor over the input that keeps pos_ at or below the input's size by checking each read
// before it advances. Errors are not thrown: a failed read returns a null Value, which looks like
// a decoded null, so callers must ask failed().
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> in) : in_(in) {}
  // Decoding from a buffer the caller hands over: a large typed data that
  // ends the input takes the buffer itself (its head moved away) instead of
  // a new allocation and copy.
  Reader(std::vector<std::uint8_t>& owned) : in_(owned), owned_(&owned) {}

  bool failed() const { return error_.has_value(); }
  DecodeError takeError() { return DecodeError{std::move(*error_)}; }
  bool atEnd() const { return pos_ == in_.size(); }
  std::size_t pos() const { return pos_; }
  std::size_t left() const { return in_.size() - pos_; }

  void fail(std::string what) {
    // The first error wins, so failures that follow from it do not hide the cause.
    if (!error_) error_ = std::move(what);
  }
  void failAt(const char* what, std::size_t at) { fail(std::string(what) + " at offset " + std::to_string(at)); }

  bool byte(std::uint8_t& b) {
    if (pos_ >= in_.size()) {
      failAt("truncated", pos_);
      return false;
    }
    b = in_[pos_++];
    return true;
  }

  bool size(std::uint64_t& n) {
    const std::size_t start = pos_;
    n = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      std::uint8_t b;
      if (!byte(b)) return false;
      const std::uint64_t bits = b & 0x7F;
      // Nine bytes carry 63 bits, so the tenth may add just one more. A tenth byte that still has
      // its continuation bit leaves the loop and fails as well. Padded sizes such as 80 00 for
      // zero are accepted.
      if (shift == 63 && bits > 1) {
        failAt("size over 64 bits", start);
        return false;
      }
      n |= bits << shift;
      if (!(b & 0x80)) return true;
    }
    failAt("size over 64 bits", start);
    return false;
  }

  template <class T>
  bool fixed(T& v) {
    if (left() < sizeof(T)) {
      failAt("truncated", in_.size());
      return false;
    }
    std::uint8_t raw[sizeof(T)];
    if constexpr (std::endian::native == std::endian::big) {
      for (std::size_t i = 0; i < sizeof(T); ++i) raw[sizeof(T) - 1 - i] = in_[pos_ + i];
    } else {
      std::memcpy(raw, in_.data() + pos_, sizeof(T));
    }
    std::memcpy(&v, raw, sizeof(T));
    pos_ += sizeof(T);
    return true;
  }

  // A byte run of `n` (checked against what is left).
  const std::uint8_t* run(std::uint64_t n, std::size_t sizeAt) {
    // Compared at 64 bits before the cast below, so a huge size cannot be cut down to one that
    // fits.
    if (n > left()) {
      failAt("size past the end", sizeAt);
      return nullptr;
    }
    const std::uint8_t* p = in_.data() + pos_;
    pos_ += static_cast<std::size_t>(n);
    return p;
  }

  Value value(int depth) {
    const std::size_t at = pos_;
    std::uint8_t tag;
    if (!byte(tag)) return {};
    switch (tag) {
      case kTagNull:
        return {};
      case kTagTrue:
        return Value(true);
      case kTagFalse:
        return Value(false);
      case kTagInt32: {
        std::int32_t i;
        return fixed(i) ? Value(i) : Value();
      }
      case kTagInt64: {
        std::int64_t i;
        return fixed(i) ? Value(i) : Value();
      }
      case kTagDouble: {
        double d;
        return fixed(d) ? Value(d) : Value();
      }
      case kTagText: {
        const std::size_t sizeAt = pos_;
        std::uint64_t n;
        if (!size(n)) return {};
        const std::uint8_t* p = run(n, sizeAt);
        if (!p) return {};
        if (!validUtf8(p, static_cast<std::size_t>(n))) {
          failAt("invalid UTF-8 in a text", at);
          return {};
        }
        return Value(std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n)));
      }
      case kTagBytes: {
        const std::size_t sizeAt = pos_;
        std::uint64_t n;
        if (!size(n)) return {};
        const std::uint8_t* p = run(n, sizeAt);
        if (!p) return {};
        // The buffer is taken over when the run ends it: with 5000 bytes behind an 8-byte head,
        // erase() drops the first 8 and moves the rest down. From here in_ no longer refers to
        // storage the Reader may read. That holds because pos_ is at the end: a further byte()
        // fails on the size alone, and requireEnd() compares just numbers.
        if (owned_ && atEnd() && n >= kStealAtLeast) {
          Value::Bytes bytes = std::move(*owned_);
          owned_ = nullptr;
          bytes.erase(bytes.begin(), bytes.end() - static_cast<std::ptrdiff_t>(n));
          return Value(std::move(bytes));
        }
        return Value(Value::Bytes(p, p + n));
      }
      case kTagList:
      case kTagMap: {
        // Bounds the recursion by refusing a list or map at this depth; a plain value there is
        // still read.
        if (depth >= kMaxDepth) {
          failAt("nesting deeper than the limit", at);
          return {};
        }
        const std::size_t sizeAt = pos_;
        std::uint64_t n;
        if (!size(n)) return {};
        // Every element takes at least one byte: a count past what is left
        // cannot be real, and nothing is reserved beyond the input.
        const std::uint64_t minimum = tag == kTagMap ? 2 : 1;
        // Divides instead of multiplying n, which could overflow. With 7 bytes left, a map may
        // claim at most 3 pairs.
        if (n > left() / minimum) {
          failAt("size past the end", sizeAt);
          return {};
        }
        if (tag == kTagList) {
          Value::List list;
          list.reserve(static_cast<std::size_t>(n));
          for (std::uint64_t i = 0; i < n && !failed(); ++i) list.push_back(value(depth + 1));
          return failed() ? Value() : Value(std::move(list));
        }
        Value::Map map;
        map.reserve(static_cast<std::size_t>(n));
        // Pairs are appended in wire order, with keys of whatever kind and without a check for
        // duplicates. A failed key stops the loop before its item is read.
        for (std::uint64_t i = 0; i < n && !failed(); ++i) {
          Value key = value(depth + 1);
          if (failed()) break;
          Value item = value(depth + 1);
          map.emplace_back(std::move(key), std::move(item));
        }
        return failed() ? Value() : Value(std::move(map));
      }
      default: {
        static constexpr char kHex[] = "0123456789abcdef";
        std::string what = "unknown tag 0x";
        what += kHex[tag >> 4];
        what += kHex[tag & 15];
        failAt(what.c_str(), at);
        return {};
      }
    }
  }

  std::string text() {
    Value v = value(0);
    // Checked first, since a failed read also yields a Value without text and the real cause
    // should stay.
    if (failed()) return {};
    if (const std::string* t = v.asText()) return *t;
    fail("a text was expected");
    return {};
  }

  void requireEnd() {
    if (!failed() && !atEnd()) failAt("trailing bytes", pos_);
  }

 private:
  static constexpr std::uint64_t kStealAtLeast = 4096;

  std::span<const std::uint8_t> in_;
  std::vector<std::uint8_t>* owned_ = nullptr;
  std::size_t pos_ = 0;
  std::optional<std::string> error_;
};

}  // namespace

void encodeInto(const Value& value, std::vector<std::uint8_t>& out) {
  out.reserve(out.size() + sizeHint(value));
  encodeValue(value, out);
}

std::vector<std::uint8_t> encode(const Value& value) {
  Out out;
  encodeInto(value, out);
  return out;
}

std::variant<Value, DecodeError> decode(std::span<const std::uint8_t> bytes) {
  Reader reader(bytes);
  Value v = reader.value(0);
  // Makes leftover bytes an error: the input has to be exactly one value.
  reader.requireEnd();
  if (reader.failed()) return reader.takeError();
  return v;
}

std::vector<std::uint8_t> encodeMethodCall(std::string_view method, const Value& arguments) {
  Out out;
  out.reserve(method.size() + 2 + sizeHint(arguments));
  out.push_back(kTagText);
  putText(std::string(method), out);
  encodeValue(arguments, out);
  return out;
}

std::vector<std::uint8_t> encodeMethodCall(const MethodCall& call) {
  return encodeMethodCall(call.method, call.arguments);
}

namespace {
constexpr std::size_t kMaxSizeBytes = 10;  // an unsigned LEB128 of 64 bits
}  // namespace

// Writes the head of a call whose text is appended to bytes_ afterwards. The text's size is not
// known yet, so the longest possible size, ten bytes, is left free in front of textStart_.
TextCall::TextCall(std::string_view method) {
  bytes_.reserve(method.size() + 2 * kMaxSizeBytes + 2);
  bytes_.push_back(kTagText);
  putText(std::string(method), bytes_);
  bytes_.push_back(kTagText);
  bytes_.resize(bytes_.size() + kMaxSizeBytes);  // room for the text's size
  textStart_ = bytes_.size();
}

std::vector<std::uint8_t> TextCall::finish() && {
  const std::size_t headEnd = textStart_ - kMaxSizeBytes;
  const auto* text = bytes_.data() + textStart_;
  const std::size_t size = bytes_.size() - textStart_;
  if (!validUtf8(text, size)) {
    // Rare (a writer's fault): the text once more, as encode() writes it.
    Out out(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(headEnd));
    putText(std::string(reinterpret_cast<const char*>(text), size), out);
    return out;
  }
  Out sizeBytes;
  putSize(size, sizeBytes);
  // The size goes to the front of the gap and the text moves down to meet it. A text of 300 bytes
  // needs two size bytes, so it moves down by 8 and the vector shrinks by 8. The regions can
  // overlap, hence memmove.
  std::memcpy(bytes_.data() + headEnd, sizeBytes.data(), sizeBytes.size());
  const std::size_t unused = kMaxSizeBytes - sizeBytes.size();
  if (unused > 0) {
    std::memmove(bytes_.data() + headEnd + sizeBytes.size(), text, size);
    bytes_.resize(bytes_.size() - unused);
  }
  return std::move(bytes_);
}

namespace {

std::optional<MethodCall> readMethodCall(Reader& reader, DecodeError* error) {
  MethodCall call;
  call.method = reader.text();
  // The argument is required: a call that ends after its name fails as truncated, so a call
  // without arguments has to carry a null.
  if (!reader.failed()) call.arguments = reader.value(0);
  reader.requireEnd();
  if (reader.failed()) {
    if (error) *error = reader.takeError();
    return std::nullopt;
  }
  return call;
}

}  // namespace

std::optional<MethodCall> decodeMethodCall(std::span<const std::uint8_t> bytes, DecodeError* error) {
  Reader reader(bytes);
  return readMethodCall(reader, error);
}

std::optional<MethodCall> decodeMethodCall(std::vector<std::uint8_t>&& bytes, DecodeError* error) {
  Out owned = std::move(bytes);  // freed here unless it became the argument
  // Being a non-const vector, owned selects the Reader constructor that may take the buffer over.
  // It has to outlive the reader, which keeps a pointer to it.
  Reader reader(owned);
  return readMethodCall(reader, error);
}

MethodReply MethodReply::success(Value value) {
  // The kind stays at its default, as readReply() also leaves it for the envelope 0x00.
  MethodReply r;
  r.value = std::move(value);
  return r;
}

MethodReply MethodReply::error(std::string code, std::string message, Value details) {
  MethodReply r;
  r.kind = Kind::kError;
  r.code = std::move(code);
  r.message = std::move(message);
  r.details = std::move(details);
  return r;
}

MethodReply MethodReply::notImplemented() {
  MethodReply r;
  r.kind = Kind::kNotImplemented;
  return r;
}

// Not implemented is zero bytes, which is also what a dropped messenger Reply sends. Success with
// a null is 00 00, so the two stay distinct.
std::vector<std::uint8_t> encodeReply(const MethodReply& reply) {
  Out out;
  switch (reply.kind) {
    case MethodReply::Kind::kNotImplemented:
      return out;
    case MethodReply::Kind::kSuccess:
      out.reserve(1 + sizeHint(reply.value));
      out.push_back(0x00);
      encodeValue(reply.value, out);
      return out;
    case MethodReply::Kind::kError:
      out.push_back(0x01);
      out.push_back(kTagText);
      putText(reply.code, out);
      out.push_back(kTagText);
      putText(reply.message, out);
      encodeValue(reply.details, out);
      return out;
  }
  return out;
}

namespace {

std::optional<MethodReply> readReply(Reader& reader, DecodeError* error) {
  // Tested before the envelope is read, as byte() would report an empty reply as truncated.
  if (reader.atEnd()) return MethodReply::notImplemented();
  std::uint8_t envelope = 0;
  reader.byte(envelope);
  MethodReply reply;
  if (envelope == 0x00) {
    reply.value = reader.value(0);
  } else if (envelope == 0x01) {
    reply.kind = MethodReply::Kind::kError;
    reply.code = reader.text();
    if (!reader.failed()) reply.message = reader.text();
    if (!reader.failed()) reply.details = reader.value(0);
  } else {
    reader.failAt("unknown reply envelope", 0);
  }
  // Adds nothing after an earlier failure, so an unknown envelope is not reported as trailing
  // bytes.
  reader.requireEnd();
  if (reader.failed()) {
    if (error) *error = reader.takeError();
    return std::nullopt;
  }
  return reply;
}

}  // namespace

std::optional<MethodReply> decodeReply(std::span<const std::uint8_t> bytes, DecodeError* error) {
  Reader reader(bytes);
  return readReply(reader, error);
}

std::optional<MethodReply> decodeReply(std::vector<std::uint8_t>&& bytes, DecodeError* error) {
  Out owned = std::move(bytes);  // freed here unless it became the value
  Reader reader(owned);
  return readReply(reader, error);
}

}  // namespace pelko::channel
