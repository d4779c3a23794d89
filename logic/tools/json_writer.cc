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

// dump()'s escape of `c` (a control character, `"` or `\`).
template <class Buffer>
void appendEscape(Buffer& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  char e[6] = {'\\', static_cast<char>(c), 0, 0, 0, 0};
  std::size_t n = 2;
  switch (c) {
    case '\b': e[1] = 'b'; break;
    case '\t': e[1] = 't'; break;
    case '\n': e[1] = 'n'; break;
    case '\f': e[1] = 'f'; break;
    case '\r': e[1] = 'r'; break;
    case '"':
    case '\\': break;
    default:
      e[1] = 'u';
      e[2] = '0';
      e[3] = '0';
      e[4] = kHex[c >> 4];
      e[5] = kHex[c & 15];
      n = 6;
  }
  append(out, e, n);
}

// The text as dump() writes it, quotes included.
template <class Buffer>
void appendString(Buffer& out, std::string_view text) {
  const std::size_t start = out.size();
  out.push_back('"');
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < n;) {
    const std::uint8_t kind = kByteClass[s[i]];
    if (kind == 0) {
      ++i;
      continue;
    }
    if (kind == 2) {
      const std::size_t length = utf8SequenceLength(text, i);
      if (length == 0) {
        // Ill-formed UTF-8: written as dump() replaces it.
        out.resize(start);
        const std::string dumped = nlohmann::ordered_json(std::string(text)).dump(
            -1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        append(out, dumped.data(), dumped.size());
        return;
      }
      i += length;
      continue;
    }
    append(out, text.data() + run, i - run);
    appendEscape(out, s[i]);
    run = ++i;
  }
  append(out, text.data() + run, n - run);
  out.push_back('"');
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
