// Fuzz support: turns fuzzer bytes into calls on "com.vorlane.app/sdk" for
// either end of the channel: method names (from a list, or mutations of its
// names), arguments of every kind of the standard codec (nested and
// oversized), JSON texts built from a dictionary of keys, and the wire bytes
// of a schema message filled at random through reflection (then mutated).
//
// Header-only; no state beyond the provider it reads from.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <nlohmann/json.hpp>

#include "platform/channel/value.h"

namespace pelko::fuzz {

using channel::Value;

class ChannelInput {
 public:
  explicit ChannelInput(FuzzedDataProvider& in) : in_(in) {}

  bool more() const { return in_.remaining_bytes() > 0; }
  FuzzedDataProvider& provider() { return in_; }

  // A name of `names`, or a near miss (letter case, a letter more or less,
  // a blank), or any text.
  std::string name(std::span<const std::string_view> names) {
    std::string n(names[in_.ConsumeIntegralInRange<std::size_t>(0, names.size() - 1)]);
    switch (in_.ConsumeIntegralInRange(0, 9)) {
      case 0:
        if (!n.empty()) {
          char& c = n[in_.ConsumeIntegralInRange<std::size_t>(0, n.size() - 1)];
          c = static_cast<char>(c ^ 0x20);
        }
        break;
      case 1:
        if (!n.empty()) n.pop_back();
        break;
      case 2: n += static_cast<char>(in_.ConsumeIntegral<std::uint8_t>()); break;
      case 3: n = " " + n; break;
      case 4: n = in_.ConsumeRandomLengthString(40); break;
      default: break;  // the name itself
    }
    return n;
  }

  // A value of any kind; containers nest up to `depth` levels.
  Value anyValue(int depth = 4) {
    switch (in_.ConsumeIntegralInRange(0, depth > 0 ? 10 : 7)) {
      case 0: return Value();
      case 1: return Value(in_.ConsumeBool());
      case 2: return Value(in_.ConsumeIntegral<std::int32_t>());
      case 3: return Value(in_.ConsumeIntegral<std::int64_t>());
      case 4: return Value(in_.ConsumeFloatingPoint<double>());
      case 5: return Value(in_.ConsumeRandomLengthString(64));
      case 6: return Value(bytes(64));
      case 7: return Value(oversized());
      case 8: {
        Value::List list;
        const int n = in_.ConsumeIntegralInRange(0, 6);
        for (int i = 0; i < n && more(); ++i) list.push_back(anyValue(depth - 1));
        return Value(std::move(list));
      }
      case 9: {
        Value::Map map;
        const int n = in_.ConsumeIntegralInRange(0, 4);
        for (int i = 0; i < n && more(); ++i) map.emplace_back(anyValue(depth - 1), anyValue(depth - 1));
        return Value(std::move(map));
      }
      default: {
        // A deep chain of one-element lists.
        Value v(in_.ConsumeIntegral<std::int32_t>());
        const int levels = in_.ConsumeIntegralInRange(1, 200);
        for (int i = 0; i < levels; ++i) v = Value(Value::List{std::move(v)});
        return v;
      }
    }
  }

  std::vector<std::uint8_t> bytes(std::size_t max) { return in_.ConsumeBytes<std::uint8_t>(in_.ConsumeIntegralInRange<std::size_t>(0, max)); }

  // A large text or byte buffer made of few input bytes.
  Value oversized() {
    const std::size_t n = in_.ConsumeIntegralInRange<std::size_t>(1, 1 << 18);
    const char fill = static_cast<char>(in_.ConsumeIntegral<std::uint8_t>());
    if (in_.ConsumeBool()) return Value(std::string(n, fill));
    return Value(std::vector<std::uint8_t>(n, static_cast<std::uint8_t>(fill)));
  }

  // A JSON value built from `keys`: objects, arrays, texts (some of them dates
  // or the model's own words), integers at the edges, fractions, booleans and
  // null.
  nlohmann::ordered_json json(std::span<const std::string_view> keys, int depth = 4) {
    using J = nlohmann::ordered_json;
    switch (in_.ConsumeIntegralInRange(0, depth > 0 ? 9 : 6)) {
      case 0: return J(nullptr);
      case 1: return J(in_.ConsumeBool());
      case 2: return J(in_.ConsumeIntegralInRange<std::int64_t>(-2, 300));
      case 3: {
        const std::int64_t edges[] = {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
                                      std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(),
                                      std::numeric_limits<std::uint32_t>::max(), -1, 0};
        if (in_.ConsumeBool()) return J(std::numeric_limits<std::uint64_t>::max());
        return J(edges[in_.ConsumeIntegralInRange(0, 6)]);
      }
      case 4: return J(in_.ConsumeFloatingPoint<double>());
      case 5: {
        const char* words[] = {"2024-05-02", "2024-05-02 07:30:00", "", "null", "[]", "{}", "[1,2]", "0"};
        if (in_.ConsumeBool()) return J(words[in_.ConsumeIntegralInRange(0, 7)]);
        return J(in_.ConsumeRandomLengthString(24));
      }
      case 6: return J(std::string(keys[in_.ConsumeIntegralInRange<std::size_t>(0, keys.size() - 1)]));
      case 7:
      case 8: {
        J object = J::object();
        const int n = in_.ConsumeIntegralInRange(0, 8);
        for (int i = 0; i < n && more(); ++i) {
          object[std::string(keys[in_.ConsumeIntegralInRange<std::size_t>(0, keys.size() - 1)])] =
              json(keys, depth - 1);
        }
        return object;
      }
      default: {
        J array = J::array();
        const int n = in_.ConsumeIntegralInRange(0, 5);
        for (int i = 0; i < n && more(); ++i) array.push_back(json(keys, depth - 1));
        return array;
      }
    }
  }

  // A JSON value's text (texts that are no valid UTF-8 get replacement
  // characters; mutateText() puts bad bytes back in).
  static std::string dump(const nlohmann::ordered_json& j) {
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  }

  // A JSON text: a dump of json(), sometimes cut short or with a byte changed.
  std::string jsonText(std::span<const std::string_view> keys) { return mutateText(dump(json(keys))); }

  std::string mutateText(std::string text) {
    switch (in_.ConsumeIntegralInRange(0, 7)) {
      case 0:
        if (!text.empty()) text.resize(in_.ConsumeIntegralInRange<std::size_t>(0, text.size() - 1));
        break;
      case 1:
        if (!text.empty()) {
          text[in_.ConsumeIntegralInRange<std::size_t>(0, text.size() - 1)] =
              static_cast<char>(in_.ConsumeIntegral<std::uint8_t>());
        }
        break;
      default: break;
    }
    return text;
  }

  // `message` filled at random through its reflection (fields set or not,
  // repeated ones 0 to 3 times, enum numbers in and outside their table,
  // texts of any bytes), nested up to `depth` levels.
  void fill(google::protobuf::Message& message, int depth = 3) {
    using google::protobuf::FieldDescriptor;
    const auto* d = message.GetDescriptor();
    const auto* r = message.GetReflection();
    for (int i = 0; i < d->field_count() && more(); ++i) {
      const FieldDescriptor* f = d->field(i);
      if (f->is_repeated()) {
        const int n = in_.ConsumeIntegralInRange(0, 3);
        for (int k = 0; k < n && more(); ++k) addOne(message, r, f, depth);
      } else if (in_.ConsumeBool()) {
        setOne(message, r, f, depth);
      }
    }
  }

  // The wire bytes of `message` filled at random, sometimes mutated.
  std::vector<std::uint8_t> messageBytes(google::protobuf::Message& message) {
    fill(message);
    std::string wire;
    message.SerializePartialToString(&wire);
    std::vector<std::uint8_t> out(wire.begin(), wire.end());
    switch (in_.ConsumeIntegralInRange(0, 5)) {
      case 0:
        if (!out.empty()) out.resize(in_.ConsumeIntegralInRange<std::size_t>(0, out.size() - 1));
        break;
      case 1:
        if (!out.empty()) {
          out[in_.ConsumeIntegralInRange<std::size_t>(0, out.size() - 1)] ^=
              static_cast<std::uint8_t>(1u << in_.ConsumeIntegralInRange(0, 7));
        }
        break;
      case 2: {
        const auto tail = bytes(16);
        out.insert(out.end(), tail.begin(), tail.end());
        break;
      }
      default: break;
    }
    return out;
  }

 private:
  template <class Set>
  void scalar(const google::protobuf::FieldDescriptor* f, Set&& set) {
    using google::protobuf::FieldDescriptor;
    switch (f->cpp_type()) {
      case FieldDescriptor::CPPTYPE_INT32: set.i32(in_.ConsumeIntegral<std::int32_t>()); break;
      case FieldDescriptor::CPPTYPE_INT64: set.i64(in_.ConsumeIntegral<std::int64_t>()); break;
      case FieldDescriptor::CPPTYPE_UINT32: set.u32(in_.ConsumeIntegral<std::uint32_t>()); break;
      case FieldDescriptor::CPPTYPE_UINT64: set.u64(in_.ConsumeIntegral<std::uint64_t>()); break;
      case FieldDescriptor::CPPTYPE_DOUBLE: set.f64(in_.ConsumeFloatingPoint<double>()); break;
      case FieldDescriptor::CPPTYPE_FLOAT: set.f32(in_.ConsumeFloatingPoint<float>()); break;
      case FieldDescriptor::CPPTYPE_BOOL: set.b(in_.ConsumeBool()); break;
      case FieldDescriptor::CPPTYPE_ENUM: {
        const auto* e = f->enum_type();
        int number = in_.ConsumeBool() && e->value_count() > 0
                         ? e->value(in_.ConsumeIntegralInRange(0, e->value_count() - 1))->number()
                         : in_.ConsumeIntegralInRange(-3, 300);
        // A closed (proto2) enum takes only its own numbers.
        if (!e->FindValueByNumber(number) && f->file()->syntax() == google::protobuf::FileDescriptor::SYNTAX_PROTO2) number = e->value(0)->number();
        set.e(number);
        break;
      }
      case FieldDescriptor::CPPTYPE_STRING: set.s(in_.ConsumeRandomLengthString(32)); break;
      default: break;
    }
  }

  void setOne(google::protobuf::Message& m, const google::protobuf::Reflection* r,
              const google::protobuf::FieldDescriptor* f, int depth) {
    if (f->cpp_type() == google::protobuf::FieldDescriptor::CPPTYPE_MESSAGE) {
      if (depth > 0) fill(*r->MutableMessage(&m, f), depth - 1);
      return;
    }
    struct {
      google::protobuf::Message& m;
      const google::protobuf::Reflection* r;
      const google::protobuf::FieldDescriptor* f;
      void i32(std::int32_t v) { r->SetInt32(&m, f, v); }
      void i64(std::int64_t v) { r->SetInt64(&m, f, v); }
      void u32(std::uint32_t v) { r->SetUInt32(&m, f, v); }
      void u64(std::uint64_t v) { r->SetUInt64(&m, f, v); }
      void f64(double v) { r->SetDouble(&m, f, v); }
      void f32(float v) { r->SetFloat(&m, f, v); }
      void b(bool v) { r->SetBool(&m, f, v); }
      void e(int v) { r->SetEnumValue(&m, f, v); }
      void s(std::string v) { r->SetString(&m, f, std::move(v)); }
    } set{m, r, f};
    scalar(f, set);
  }

  void addOne(google::protobuf::Message& m, const google::protobuf::Reflection* r,
              const google::protobuf::FieldDescriptor* f, int depth) {
    if (f->cpp_type() == google::protobuf::FieldDescriptor::CPPTYPE_MESSAGE) {
      auto* child = r->AddMessage(&m, f);
      if (depth > 0) fill(*child, depth - 1);
      return;
    }
    struct {
      google::protobuf::Message& m;
      const google::protobuf::Reflection* r;
      const google::protobuf::FieldDescriptor* f;
      void i32(std::int32_t v) { r->AddInt32(&m, f, v); }
      void i64(std::int64_t v) { r->AddInt64(&m, f, v); }
      void u32(std::uint32_t v) { r->AddUInt32(&m, f, v); }
      void u64(std::uint64_t v) { r->AddUInt64(&m, f, v); }
      void f64(double v) { r->AddDouble(&m, f, v); }
      void f32(float v) { r->AddFloat(&m, f, v); }
      void b(bool v) { r->AddBool(&m, f, v); }
      void e(int v) { r->AddEnumValue(&m, f, v); }
      void s(std::string v) { r->AddString(&m, f, std::move(v)); }
    } add{m, r, f};
    scalar(f, add);
  }

  FuzzedDataProvider& in_;
};

}  // namespace pelko::fuzz
