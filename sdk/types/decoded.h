// The outcome of decoding a result model from JSON: the model, or one error
// that names where decoding stopped (the key path) and why (the kind).
//
// Decoding never throws and never yields a partly decoded model. A list
// envelope decoded row by row is the one exception to "all or nothing": its
// rows that fail are left out, each with its error in `leftOut()`, beside the
// model that holds the good rows.
//
// Key paths name object keys joined by "." and list positions in brackets,
// from the value that was decoded: "data[2].datas[0].wear_time"; the empty
// path is the value itself.
//
// Plain values; no shared state; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelko::sdk {

namespace detail {
// Internal to the library: how the facade reads answer texts straight into
// the models (sdk/types/text_reader.h).
class ObjectReader;
struct ModelAccess;
}  // namespace detail

struct DecodeError {
  enum class Kind {
    typeMismatch,   // a value of the wrong JSON kind
    valueNotFound,  // null where a value is required
    keyNotFound,    // a required key is absent
    dataCorrupted,  // not JSON, or a number outside the signed 64-bit range
  };

  Kind kind = Kind::dataCorrupted;
  std::string path;     // key path of the failing value
  std::string message;  // what was expected and what was found

  // "typeMismatch at data[1].rssi: expected an integer, found a string";
  // without a path: "dataCorrupted: ...".
  std::string description() const;
  static std::string_view kindName(Kind kind);

  // The same error seen from one level up: under object key `key`, or at
  // list position `index` ("rssi" becomes "data[1].rssi" after
  // underIndex(1) and underKey("data")).
  DecodeError& underKey(std::string_view key);
  DecodeError& underIndex(std::size_t index);
};

template <class T>
class Decoded {
 public:
  static Decoded success(T value, std::vector<DecodeError> leftOut = {}) {
    Decoded d;
    d.value_.emplace(std::move(value));
    d.leftOut_ = std::move(leftOut);
    return d;
  }
  static Decoded failure(DecodeError error) {
    Decoded d;
    d.error_ = std::move(error);
    return d;
  }

  bool ok() const noexcept { return value_.has_value(); }
  explicit operator bool() const noexcept { return ok(); }

  // The model; only when ok().
  const T& value() const& { return *value_; }
  T& value() & { return *value_; }
  T&& value() && { return std::move(*value_); }
  const T& operator*() const& { return *value_; }
  T& operator*() & { return *value_; }
  const T* operator->() const { return &*value_; }
  T* operator->() { return &*value_; }

  // The model moved into a shared pointer (as the facade hands answers to the
  // host); nullptr when decoding failed.
  std::shared_ptr<T> share() && {
    if (!value_) return nullptr;
    return std::make_shared<T>(std::move(*value_));
  }

  // The error; only when !ok().
  const DecodeError& error() const { return error_; }

  // Rows left out of a list decoded row by row, in list order, each error's
  // path starting at the decoded value ("data[3]..."). Empty otherwise.
  const std::vector<DecodeError>& leftOut() const noexcept { return leftOut_; }

 private:
  Decoded() = default;

  std::optional<T> value_;
  DecodeError error_;
  std::vector<DecodeError> leftOut_;
};

}  // namespace pelko::sdk
