#include "logic/tools/json_writer.h"

#include <array>
#include <charconv>

#include <nlohmann/json.hpp>

#include "logic/model/utf8_text.h"

namespace pelko {

namespace {

void append(std::string& out, const char* p, std::size_t n) { out.append(p, n); }
void append(std::vector<std::uint8_t>& out, const char* p, std::size_t n) {
  const auto* b = reinterpret_cast<const std::uint8_t*>(p);
  out.insert(out.end(), b, b + n);
}

// What a byte of a text needs: 0 copied as it is, 1 escaped, 2 the start of
// a multi-byte sequence to check.
constexpr std::array<std::uint8_t, 256> kByteClass = [] {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[static_cast<std::size_t>(c)] = 1;
  t['"'] = 1;
  t['\\'] = 1;
  for (int c = 0x80; c < 0x100; ++c) t[static_cast<std::size_t>(c)] = 2;
  return t;
}();

// dump()'s escape of `c` (a control character, `"` or `\`) at `p`; returns
// the end.
char* putEscape(char* p, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  *p++ = '\\';
  switch (c) {
    case '\b': *p++ = 'b'; return p;
    case '\t': *p++ = 't'; return p;
    case '\n': *p++ = 'n'; return p;
    case '\f': *p++ = 'f'; return p;
    case '\r': *p++ = 'r'; return p;
    case '"':
    case '\\': *p++ = static_cast<char>(c); return p;
    default:
      *p++ = 'u';
      *p++ = '0';
      *p++ = '0';
      *p++ = kHex[c >> 4];
      *p++ = kHex[c & 15];
      return p;
  }
}

// The text as dump() writes it, quotes included. Escaped text is gathered in
// a block on the stack and appended a block at a time.
template <class Buffer>
void appendString(Buffer& out, std::string_view text) {
  const std::size_t start = out.size();
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  char block[4096];
  constexpr std::size_t kRoom = sizeof block - 8;  // an escape or a sequence always fits
  std::size_t k = 0;
  block[k++] = '"';
  for (std::size_t i = 0; i < n;) {
    if (k >= kRoom) {
      append(out, block, k);
      k = 0;
    }
    const unsigned char c = s[i];
    const std::uint8_t kind = kByteClass[c];
    if (kind == 0) {
      block[k++] = static_cast<char>(c);
      ++i;
    } else if (kind == 1) {
      k = static_cast<std::size_t>(putEscape(block + k, c) - block);
      ++i;
    } else {
      const std::size_t length = utf8SequenceLength(text, i);
      if (length == 0) {
        // Ill-formed UTF-8: written as dump() replaces it.
        out.resize(start);
        const std::string dumped = nlohmann::ordered_json(std::string(text)).dump(
            -1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        append(out, dumped.data(), dumped.size());
        return;
      }
      for (std::size_t j = 0; j < length; ++j) block[k++] = static_cast<char>(s[i + j]);
      i += length;
    }
  }
  block[k++] = '"';
  append(out, block, k);
}

}  // namespace

template <class Buffer>
void BasicJsonWriter<Buffer>::key(std::string_view name) {
  separate();
  appendString(out_, name);
  out_.push_back(':');
  first_ = true;
}

template <class Buffer>
void BasicJsonWriter<Buffer>::string(std::string_view text) {
  separate();
  appendString(out_, text);
}

template <class Buffer>
void BasicJsonWriter<Buffer>::integer(std::int64_t value) {
  separate();
  char buf[24];
  append(out_, buf, static_cast<std::size_t>(std::to_chars(buf, buf + sizeof buf, value).ptr - buf));
}

template <class Buffer>
void BasicJsonWriter<Buffer>::real(double value) {
  separate();
  const std::string dumped = nlohmann::ordered_json(value).dump();
  append(out_, dumped.data(), dumped.size());
}

template <class Buffer>
void BasicJsonWriter<Buffer>::null() {
  separate();
  append(out_, "null", 4);
}

template <class Buffer>
void BasicJsonWriter<Buffer>::raw(std::string_view json) {
  separate();
  append(out_, json.data(), json.size());
}

template class BasicJsonWriter<std::string>;
template class BasicJsonWriter<std::vector<std::uint8_t>>;

}  // namespace pelko
