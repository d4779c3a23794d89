// Internal: the fast way from an answer text to its result model, in one
// pass over the text, with no JSON tree in between. Not a public header.
//
// decodeCleanText<T>(text, maxDepth) gives the model only when the text
// decodes cleanly: one JSON value and nothing after it but whitespace, valid
// JSON in well-formed UTF-8, nested at most `maxDepth` deep, every property
// of its kind, each known key once, every required key present, and no row
// of a list to leave out. Anything else gives nullopt, without saying why:
// the caller then decodes the text the thorough way (parse, then fromJson),
// which finds and names what is off. A text that decodes cleanly gives the
// very model the thorough way gives. The fast way also passes on a few
// texts that are fine the thorough way (a fraction anywhere, a repeated known
// key, a byte-order mark, a NUL after the value, a string or key of 64 KiB or
// more); they take the thorough way.
//
// Each model describes itself to the reader with the same field table its
// JSON decoding uses (json_coding.h); ModelReader turns that table into an
// ObjectReader, which the one text reader (text_reader.cc) drives.
//
// Readers are immutable once built; decoding shares nothing between calls.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "sdk/types/json_coding.h"

namespace pelko::sdk {
class BaseDataModel;
}

namespace pelko::sdk::detail {

// The private parts of a result model that the reader needs: a fresh model
// (every property absent) and the model's reader.
struct ModelAccess {
  template <class M>
  static M make() {
    return M();
  }
  template <class M>
  static const ObjectReader& reader() {
    return M::reader();
  }
};

// What the object or array that a property's value opens is read into.
struct Nested {
  enum class Kind : std::uint8_t {
    refuse,       // not of the property's kind
    model,        // an object: `target` is the model, `reader` its reader
    modelList,    // an array of objects: `target` is the std::vector of
                  // models, `reader` the elements' reader
    integerList,  // an array of integers: `target` is std::vector<int64_t>
    anyValue,     // read and dropped (the empty payload takes any value)
  };
  Kind kind = Kind::refuse;
  void* target = nullptr;
  const ObjectReader* reader = nullptr;
};

// Reads the members of one JSON object into a model of one type, and keeps
// lists of that model. Every `model` is a model of that type, every `list`
// a std::vector of them, every `field` an index that find() gave.
class ObjectReader {
 public:
  ObjectReader(const ObjectReader&) = delete;
  ObjectReader& operator=(const ObjectReader&) = delete;

  // The property under `key`, or -1 for a key the model does not name;
  // `hint` is tried first.
  int find(std::string_view key, int hint) const {
    if (hint >= 0 && static_cast<std::size_t>(hint) < count_ && same(keys_[hint], key)) return hint;
    for (std::size_t i = 0; i < count_; ++i) {
      if (same(keys_[i], key)) return static_cast<int>(i);
    }
    return -1;
  }
  // One bit per property (1 << field) that must be present.
  std::uint64_t required() const { return required_; }

  // A value for property `field`; false when it is not of the property's
  // kind (null is false only for a required property).
  bool integer(void* model, int field, std::int64_t value) const { return ops_[field].integer(*this, model, value); }
  bool text(void* model, int field, std::string_view value) const { return ops_[field].text(*this, model, value); }
  bool boolean(void* model, int field, bool value) const { return ops_[field].boolean(*this, model, value); }
  bool null(void* model, int field) const { return ops_[field].null(*this, model); }
  Nested open(void* model, int field, bool array) const { return ops_[field].open(*this, model, array); }

  // Appends a fresh model to `list` and gives it.
  void* append(void* list) const { return lists_.append(list); }
  // Room for `size` models in `list`.
  void reserve(void* list, std::size_t size) const { lists_.reserve(list, size); }
  // The list is complete: its size, its spare room given back when large.
  std::size_t finish(void* list) const { return lists_.finish(list); }

 protected:
  struct FieldOps {
    bool (*integer)(const ObjectReader&, void*, std::int64_t);
    bool (*text)(const ObjectReader&, void*, std::string_view);
    bool (*boolean)(const ObjectReader&, void*, bool);
    bool (*null)(const ObjectReader&, void*);
    Nested (*open)(const ObjectReader&, void*, bool);
  };
  struct ListOps {
    void* (*append)(void*);
    void (*reserve)(void*, std::size_t);
    std::size_t (*finish)(void*);
  };

  ObjectReader() = default;
  ~ObjectReader() = default;

  const std::string_view* keys_ = nullptr;
  const FieldOps* ops_ = nullptr;
  std::size_t count_ = 0;
  std::uint64_t required_ = 0;
  ListOps lists_{};

 private:
  // Keys are short: compared in place rather than through memcmp.
  static bool same(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }
};

// A list that is complete: its size, and its spare room given back when it
// is more than an eighth of it (a list grown by doubling, or reserved for a
// longer one).
template <class E>
std::size_t finishList(std::vector<E>& list) {
  if (list.capacity() - list.size() > list.size() / 8) list.shrink_to_fit();
  return list.size();
}

// Reads `text` into `model` through `reader`: true when it decodes cleanly
// (see the top of this file). `model` is fresh; after false it holds
// whatever was read so far. The text's NUL terminator ends the reading.
bool readCleanText(const std::string& text, const ObjectReader& reader, void* model, int maxDepth);

template <class T>
std::optional<T> decodeCleanText(const std::string& text, int maxDepth) {
  std::optional<T> model(ModelAccess::make<T>());
  if (!readCleanText(text, ModelAccess::reader<T>(), &*model, maxDepth)) return std::nullopt;
  return model;
}

// ---- readers from field tables ----

template <class V>
struct IsVector : std::false_type {};
template <class E>
struct IsVector<std::vector<E>> : std::true_type {};

// How one field of a table takes each kind of value.
template <class M, class F>
struct FieldReading;

template <class M, class V>
struct FieldReading<M, Field<M, V>> {
  using F = Field<M, V>;
  static constexpr bool required = false;
  static bool integer(const F& f, M& m, std::int64_t value) {
    if constexpr (std::is_same_v<V, std::int64_t>) {
      m.*f.member = value;
      return true;
    } else {
      return present(f, m);
    }
  }
  static bool text(const F& f, M& m, std::string_view value) {
    if constexpr (std::is_same_v<V, std::string>) {
      (m.*f.member).emplace(value);
      return true;
    } else {
      return present(f, m);
    }
  }
  static bool boolean(const F& f, M& m, bool value) {
    if constexpr (std::is_same_v<V, bool>) {
      m.*f.member = value;
      return true;
    } else {
      return present(f, m);
    }
  }
  static bool null(const F&, M&) { return true; }
  static Nested open(const F& f, M& m, bool array) {
    auto& property = m.*f.member;
    if constexpr (std::is_same_v<V, BaseDataModel>) {
      property.emplace(ModelAccess::make<V>());
      return {Nested::Kind::anyValue, nullptr, nullptr};
    } else if constexpr (IsVector<V>::value) {
      using E = typename V::value_type;
      if (!array) return {};
      property.emplace();
      if constexpr (std::is_same_v<E, std::int64_t>) {
        return {Nested::Kind::integerList, &*property, nullptr};
      } else {
        static_assert(std::is_class_v<E> && !std::is_same_v<E, std::string>, "a list of this kind is not read");
        return {Nested::Kind::modelList, &*property, &ModelAccess::reader<E>()};
      }
    } else if constexpr (std::is_class_v<V> && !std::is_same_v<V, std::string>) {
      if (array) return {};
      property.emplace(ModelAccess::make<V>());
      return {Nested::Kind::model, &*property, &ModelAccess::reader<V>()};
    } else {
      return {};
    }
  }

 private:
  // A scalar where a scalar of another kind belongs fails; the empty payload
  // takes it.
  static bool present(const F& f, M& m) {
    if constexpr (std::is_same_v<V, BaseDataModel>) {
      (m.*f.member).emplace(ModelAccess::make<V>());
      return true;
    } else {
      return false;
    }
  }
};

template <class M>
struct FieldReading<M, RequiredField<M, std::int64_t>> {
  using F = RequiredField<M, std::int64_t>;
  static constexpr bool required = true;
  static bool integer(const F& f, M& m, std::int64_t value) {
    m.*f.member = value;
    return true;
  }
  static bool text(const F&, M&, std::string_view) { return false; }
  static bool boolean(const F&, M&, bool) { return false; }
  static bool null(const F&, M&) { return false; }
  static Nested open(const F&, M&, bool) { return {}; }
};

template <class M, class E>
struct FieldReading<M, EnumField<M, E>> {
  using F = EnumField<M, E>;
  static constexpr bool required = false;
  static bool integer(const F& f, M& m, std::int64_t value) {
    auto& property = m.*f.member;
    property = fromRawValue<E>(value);
    if (!property) m.*f.unknown = value;
    return true;
  }
  static bool text(const F&, M&, std::string_view) { return false; }
  static bool boolean(const F&, M&, bool) { return false; }
  static bool null(const F&, M&) { return true; }
  static Nested open(const F&, M&, bool) { return {}; }
};

// The reader of model M from its field table (a std::tuple of fields).
template <class M, class Fields>
class ModelReader final : public ObjectReader {
  static constexpr std::size_t kCount = std::tuple_size_v<Fields>;
  static_assert(kCount <= 64, "one bit per property");

 public:
  explicit ModelReader(Fields fields) : fields_(std::move(fields)) {
    build(std::make_index_sequence<kCount>());
    keys_ = keyTable_.data();
    ops_ = opTable_.data();
    count_ = kCount;
    lists_ = {[](void* list) -> void* {
                auto& rows = *static_cast<std::vector<M>*>(list);
                rows.push_back(ModelAccess::make<M>());
                return &rows.back();
              },
              [](void* list, std::size_t size) { static_cast<std::vector<M>*>(list)->reserve(size); },
              [](void* list) { return finishList(*static_cast<std::vector<M>*>(list)); }};
  }

 private:
  template <std::size_t I>
  static const auto& field(const ObjectReader& reader) {
    return std::get<I>(static_cast<const ModelReader&>(reader).fields_);
  }

  static M& model(void* m) { return *static_cast<M*>(m); }

  template <std::size_t I>
  static FieldOps opsOf() {
    using R = FieldReading<M, std::tuple_element_t<I, Fields>>;
    FieldOps ops{};
    ops.integer = [](const ObjectReader& r, void* m, std::int64_t v) { return R::integer(field<I>(r), model(m), v); };
    ops.text = [](const ObjectReader& r, void* m, std::string_view v) { return R::text(field<I>(r), model(m), v); };
    ops.boolean = [](const ObjectReader& r, void* m, bool v) { return R::boolean(field<I>(r), model(m), v); };
    ops.null = [](const ObjectReader& r, void* m) { return R::null(field<I>(r), model(m)); };
    ops.open = [](const ObjectReader& r, void* m, bool array) { return R::open(field<I>(r), model(m), array); };
    return ops;
  }

  template <std::size_t... I>
  void build(std::index_sequence<I...>) {
    ((keyTable_[I] = std::get<I>(fields_).key), ...);
    ((opTable_[I] = opsOf<I>()), ...);
    ((required_ |= FieldReading<M, std::tuple_element_t<I, Fields>>::required ? std::uint64_t{1} << I : 0), ...);
  }

  Fields fields_;
  std::array<std::string_view, kCount> keyTable_{};
  std::array<FieldOps, kCount> opTable_{};
};

// The one reader of model M, built from its table on first use.
template <class M, class Fields>
const ObjectReader& readerOf(Fields fields) {
  static const ModelReader<M, Fields> reader(std::move(fields));
  return reader;
}

}  // namespace pelko::sdk::detail
