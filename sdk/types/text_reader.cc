#include "sdk/types/text_reader.h"

#include <rapidjson/reader.h>

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

namespace pelko::sdk::detail {
namespace {

// Where the strings of the text are decoded, one at a time: each string
// starts again at the beginning, and the handler takes it before the next.
// A string that does not fit is cut short and marks the buffer; the reading
// then stops and the text takes the thorough way.
struct StringScratch {
  explicit StringScratch(std::size_t bytes) : bytes(bytes) {}

  std::vector<char> bytes;
  bool overflowed = false;
};

// The answer text as RapidJSON reads it: up to its NUL terminator. A NUL
// inside it reads as the end, which the caller then sees as bytes left over.
//
// The text is read "in place" as RapidJSON calls it, but the decoded strings
// are written to the scratch buffer, never into the text: this way the reader
// never uses its own string stack, which RapidJSON 1.1 grows from a null
// pointer (undefined behaviour).
struct TextStream {
  using Ch = char;

  TextStream(const std::string& text, StringScratch& scratch)
      : begin(text.c_str()), src(begin), scratch(&scratch) {}

  Ch Peek() const { return *src; }
  Ch Take() { return *src++; }
  std::size_t Tell() const { return static_cast<std::size_t>(src - begin); }
  Ch* PutBegin() {
    dst = scratch->bytes.data();
    return dst;
  }
  void Put(Ch c) {
    if (dst == scratch->bytes.data() + scratch->bytes.size()) {
      scratch->overflowed = true;
      return;
    }
    *dst++ = c;
  }
  void Flush() {}
  std::size_t PutEnd(Ch* from) { return static_cast<std::size_t>(dst - from); }

  const char* begin;
  const char* src;
  StringScratch* scratch;
  Ch* dst = nullptr;
};

}  // namespace
}  // namespace pelko::sdk::detail

namespace rapidjson {
// The stream is a plain cursor: the parser may work on a copy of it.
template <>
struct StreamTraits<pelko::sdk::detail::TextStream> {
  enum { copyOptimization = 1 };
};
}  // namespace rapidjson

namespace pelko::sdk::detail {
namespace {

// Well-formed UTF-8, as the JSON parser of the thorough way requires of
// every string; ASCII (nearly every string of an answer) is seen at once.
bool wellFormed(std::string_view text) {
  unsigned char any = 0;
  for (const char c : text) any |= static_cast<unsigned char>(c);
  return any < 0x80 || isValidUtf8(text);
}

// The value RapidJSON reads next, and where it goes.
class Handler {
 public:
  Handler(const ObjectReader& root, void* model, int maxDepth, const StringScratch& scratch)
      : scratch_(scratch), maxDepth_(maxDepth) {
    frames_.reserve(8);
    frames_.push_back({Kind::root, -1, 0, 0, 0, &root, model, 0});
  }

  // The root value has been read whole.
  bool done() const { return done_; }

  bool Null() {
    Frame& f = frames_.back();
    if (f.kind == Kind::object) return f.field < 0 || f.reader->null(f.target, f.field);
    return f.kind == Kind::skip;
  }
  bool Bool(bool value) {
    Frame& f = frames_.back();
    if (f.kind == Kind::object) return f.field < 0 || f.reader->boolean(f.target, f.field, value);
    return f.kind == Kind::skip;
  }
  bool Int(int value) { return integer(value); }
  bool Uint(unsigned value) { return integer(value); }
  bool Int64(std::int64_t value) { return integer(value); }
  bool Uint64(std::uint64_t value) {
    if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return integer(static_cast<std::int64_t>(value));
    }
    return dropped();  // too large for any property
  }
  // A fraction, an exponent, or an integer beyond 64 bits: no property takes
  // one, and where one would be dropped the thorough way reads it (the two
  // readers' rules for such numbers are not the same).
  bool Double(double) { return false; }
  bool RawNumber(const char*, rapidjson::SizeType, bool) { return false; }
  bool String(const char* text, rapidjson::SizeType length, bool) {
    if (scratch_.overflowed) return false;
    const std::string_view value(text, length);
    if (!wellFormed(value)) return false;
    Frame& f = frames_.back();
    if (f.kind == Kind::object) return f.field < 0 || f.reader->text(f.target, f.field, value);
    return f.kind == Kind::skip;
  }
  bool Key(const char* text, rapidjson::SizeType length, bool) {
    if (scratch_.overflowed) return false;
    const std::string_view key(text, length);
    if (!wellFormed(key)) return false;
    Frame& f = frames_.back();
    if (f.kind != Kind::object) return true;  // inside a value that is dropped
    f.field = f.reader->find(key, f.hint);
    if (f.field < 0) return true;
    const std::uint64_t bit = std::uint64_t{1} << f.field;
    if (f.seen & bit) return false;  // a repeated key: the thorough way takes the last
    f.seen |= bit;
    f.hint = f.field + 1;
    return true;
  }
  bool StartObject() {
    if (++depth_ > maxDepth_) return false;
    Frame& f = frames_.back();
    switch (f.kind) {
      case Kind::root:
        return push(Kind::object, f.reader, f.target);
      case Kind::object:
        return f.field < 0 ? push(Kind::skip, nullptr, nullptr) : opened(f, f.reader->open(f.target, f.field, false));
      case Kind::modelList:
        return push(Kind::object, f.reader, f.reader->append(f.target));
      case Kind::skip:
        ++f.skipDepth;
        return true;
      case Kind::integerList:
        break;
    }
    return false;
  }
  bool EndObject(rapidjson::SizeType) {
    --depth_;
    Frame& f = frames_.back();
    if (f.kind == Kind::skip) return leaveSkip(f);
    const std::uint64_t required = f.reader->required();
    if ((f.seen & required) != required) return false;
    pop();
    return true;
  }
  bool StartArray() {
    if (++depth_ > maxDepth_) return false;
    Frame& f = frames_.back();
    switch (f.kind) {
      case Kind::object:
        return f.field < 0 ? push(Kind::skip, nullptr, nullptr) : opened(f, f.reader->open(f.target, f.field, true));
      case Kind::skip:
        ++f.skipDepth;
        return true;
      case Kind::root:
      case Kind::modelList:
      case Kind::integerList:
        break;
    }
    return false;
  }
  bool EndArray(rapidjson::SizeType) {
    --depth_;
    Frame& f = frames_.back();
    if (f.kind == Kind::skip) return leaveSkip(f);
    // A list is complete: its size is the next one's likely size.
    const std::size_t size = f.kind == Kind::modelList
                                 ? f.reader->finish(f.target)
                                 : finishList(*static_cast<std::vector<std::int64_t>*>(f.target));
    sizes_[f.sizeSlot].size = size;
    pop();
    return true;
  }

 private:
  enum class Kind : std::uint8_t {
    root,         // before the one value of the text
    object,       // the members of a model
    modelList,    // the elements of a list of models
    integerList,  // the elements of a list of integers
    skip,         // inside a value no property takes
  };
  struct Frame {
    Kind kind;
    int field;                   // object: the property of the value that comes next, -1 none
    int hint;                    // object: the property whose key likely comes next
    std::uint32_t skipDepth;     // skip: the objects and arrays open in it
    std::uint64_t seen;          // object: the properties whose key came
    const ObjectReader* reader;  // object: the model's; modelList: the elements'
    void* target;                // the model, or the list
    std::size_t sizeSlot;        // lists: where the list's size is kept
  };
  // The size of the last list of one property: room for as many is made in
  // the next, which the rows of a year share (every day has its samples).
  struct Size {
    const ObjectReader* reader = nullptr;
    int field = -1;
    std::size_t size = 0;
  };

  bool integer(std::int64_t value) {
    Frame& f = frames_.back();
    switch (f.kind) {
      case Kind::object:
        return f.field < 0 || f.reader->integer(f.target, f.field, value);
      case Kind::integerList:
        static_cast<std::vector<std::int64_t>*>(f.target)->push_back(value);
        return true;
      case Kind::skip:
        return true;
      case Kind::root:
      case Kind::modelList:
        break;
    }
    return false;
  }
  // True where a scalar is read and dropped.
  bool dropped() const {
    const Frame& f = frames_.back();
    return f.kind == Kind::skip || (f.kind == Kind::object && f.field < 0);
  }
  // The object or array that property `owner.field` opened.
  bool opened(const Frame& owner, const Nested& nested) {
    switch (nested.kind) {
      case Nested::Kind::model:
        return push(Kind::object, nested.reader, nested.target);
      case Nested::Kind::modelList: {
        const std::size_t slot = sizeSlot(owner);
        nested.reader->reserve(nested.target, sizes_[slot].size);
        return push(Kind::modelList, nested.reader, nested.target, slot);
      }
      case Nested::Kind::integerList: {
        const std::size_t slot = sizeSlot(owner);
        static_cast<std::vector<std::int64_t>*>(nested.target)->reserve(sizes_[slot].size);
        return push(Kind::integerList, nullptr, nested.target, slot);
      }
      case Nested::Kind::anyValue:
        return push(Kind::skip, nullptr, nullptr);
      case Nested::Kind::refuse:
        break;
    }
    return false;
  }
  // The slot of the property `owner.field`: found, a free one, or the last
  // one taken over (a model has few list properties).
  std::size_t sizeSlot(const Frame& owner) {
    std::size_t i = 0;
    for (; i + 1 < sizes_.size(); ++i) {
      if (sizes_[i].reader == owner.reader && sizes_[i].field == owner.field) return i;
      if (sizes_[i].reader == nullptr) break;
    }
    if (sizes_[i].reader != owner.reader || sizes_[i].field != owner.field) sizes_[i] = {owner.reader, owner.field, 0};
    return i;
  }
  bool push(Kind kind, const ObjectReader* reader, void* target, std::size_t sizeSlot = 0) {
    frames_.push_back({kind, -1, 0, 1, 0, reader, target, sizeSlot});
    return true;
  }
  void pop() {
    frames_.pop_back();
    if (frames_.back().kind == Kind::root) done_ = true;
  }
  bool leaveSkip(Frame& f) {
    if (--f.skipDepth == 0) pop();
    return true;
  }

  const StringScratch& scratch_;
  std::vector<Frame> frames_;
  std::array<Size, 16> sizes_{};
  int depth_ = 0;
  int maxDepth_;
  bool done_ = false;
};

// The longest string (as decoded, with its terminator) the fast way reads.
constexpr std::size_t kLongestString = 64 * 1024;

bool isWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

bool readCleanText(const std::string& text, const ObjectReader& reader, void* model, int maxDepth) {
  // No string is longer than the text; one longer than this bound (no
  // property's text is) takes the thorough way.
  StringScratch scratch(std::min(text.size() + 1, kLongestString));
  Handler handler(reader, model, maxDepth, scratch);
  TextStream stream(text, scratch);
  rapidjson::Reader parser;
  // Stops after the value: what follows is checked here, to the text's end.
  constexpr unsigned kFlags = rapidjson::kParseStopWhenDoneFlag | rapidjson::kParseInsituFlag;
  const rapidjson::ParseResult result = parser.Parse<kFlags>(stream, handler);
  if (result.IsError() || !handler.done()) return false;
  for (std::size_t i = stream.Tell(); i < text.size(); ++i) {
    if (!isWhitespace(text[i])) return false;
  }
  return true;
}

}  // namespace pelko::sdk::detail
