/*
 * Converts between wire bytes and protobuf messages, and works on messages through their
 * descriptors and reflection so that one routine serves every generated type. Encoding first looks
 * for unknown fields that are out of group order and pays for a copy only when it finds some. The
 * text form goes through one shared printer that learns each message type before printing it.
 * Failures from the library come back as return values: false, null, empty bytes or the bare
 * message name.
 */
#include "logic/tools/proto_codec.h"

#include <climits>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include <google/protobuf/text_format.h>
#include <google/protobuf/unknown_field_set.h>

namespace pelko::proto_codec {

namespace gp = google::protobuf;

bool decodeInto(gp::Message& out, ByteView bytes) {
  out.Clear();
  // ParseFromArray takes its length as an int, so a longer input is refused before the cast could
  // change its size.
  if (bytes.size() > static_cast<size_t>(INT_MAX)) return false;
  bool ok = false;
  try {
    ok = out.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()));
  } catch (...) {
    ok = false;
  }
  // A failed parse can leave the fields read before the error, so they are dropped here.
  if (!ok) out.Clear();
  return ok;
}

namespace {

// True when the numbers of `set` come in groups: no number reappears after
// another number has been seen.
bool isGrouped(const gp::UnknownFieldSet& set) {
  const int n = set.field_count();
  if (n < 3) return true;  // two fields are always grouped
  // Holds the numbers whose run has ended. For 5, 5, 7, 5 the 7 closes 5, and the last 5 is then
  // found here, so the set is not grouped.
  std::unordered_set<int> closed;
  int current = set.field(0).number();
  for (int i = 1; i < n; ++i) {
    const int number = set.field(i).number();
    if (number == current) continue;
    if (closed.count(number) != 0) return false;
    closed.insert(current);
    current = number;
  }
  return true;
}

// Keeps the relative order of fields that share a number: 5a, 7a, 5b becomes 5a, 5b, 7a. The new
// set is built from copies and swapped in only when complete.
void regroup(gp::UnknownFieldSet& set) {
  if (isGrouped(set)) return;
  std::vector<int> order;
  std::unordered_map<int, std::vector<int>> byNumber;
  for (int i = 0; i < set.field_count(); ++i) {
    auto [it, inserted] = byNumber.try_emplace(set.field(i).number());
    if (inserted) order.push_back(set.field(i).number());
    it->second.push_back(i);
  }
  gp::UnknownFieldSet grouped;
  for (int number : order) {
    for (int i : byNumber[number]) grouped.AddField(set.field(i));
  }
  set.Swap(&grouped);
}

// Calls fn(field, index) for each sub-message present in msg, with index -1 for a singular field.
// ListFields leaves out unset fields and empty lists, so the visit never creates a sub-message.
template <class Fn>
void forEachSetSubMessage(const gp::Message& msg, Fn&& fn) {
  const gp::Reflection* refl = msg.GetReflection();
  std::vector<const gp::FieldDescriptor*> fields;
  refl->ListFields(msg, &fields);
  for (const gp::FieldDescriptor* f : fields) {
    if (f->cpp_type() != gp::FieldDescriptor::CPPTYPE_MESSAGE) continue;
    if (f->is_repeated()) {
      for (int i = 0; i < refl->FieldSize(msg, f); ++i) fn(f, i);
    } else {
      fn(f, -1);
    }
  }
}

}  // namespace

bool needsRegroup(const gp::Message& msg) {
  const gp::Reflection* refl = msg.GetReflection();
  if (!isGrouped(refl->GetUnknownFields(msg))) return true;
  bool needed = false;
  forEachSetSubMessage(msg, [&](const gp::FieldDescriptor* f, int i) {
    // The visitor cannot be stopped early, so once a match is found the remaining calls return at
    // once.
    if (needed) return;
    const gp::Message& sub = i < 0 ? refl->GetMessage(msg, f) : refl->GetRepeatedMessage(msg, f, i);
    needed = needsRegroup(sub);
  });
  return needed;
}

void regroupUnknownFields(gp::Message& msg) {
  const gp::Reflection* refl = msg.GetReflection();
  // This level is put in order before its sub-messages; a set that is already grouped is not
  // touched.
  if (!isGrouped(refl->GetUnknownFields(msg))) regroup(*refl->MutableUnknownFields(&msg));
  forEachSetSubMessage(msg, [&](const gp::FieldDescriptor* f, int i) {
    gp::Message* sub = i < 0 ? refl->MutableMessage(&msg, f) : refl->MutableRepeatedMessage(&msg, f, i);
    regroupUnknownFields(*sub);
  });
}

namespace {

Bytes serialize(const gp::Message& msg) {
  const size_t size = msg.ByteSizeLong();
  // SerializeToArray also takes an int length. Empty bytes come back for a message that is too
  // large or fails to serialize, and equally for one with nothing set.
  if (size > static_cast<size_t>(INT_MAX)) return {};
  Bytes out(size);
  if (size != 0 && !msg.SerializeToArray(out.data(), static_cast<int>(size))) return {};
  return out;
}

}  // namespace

Bytes encode(const gp::Message& msg) {
  if (!needsRegroup(msg)) return serialize(msg);
  // The caller's message is const, so the reordering is done on a copy; New() gives an object of
  // the same concrete type.
  std::unique_ptr<gp::Message> copy(msg.New());
  copy->CopyFrom(msg);
  regroupUnknownFields(*copy);
  return serialize(*copy);
}

std::string_view messageName(const gp::Message& msg) { return msg.GetDescriptor()->name(); }

namespace {

// camelcase_name brings the spellings together: pairing_code and pairingCode both give
// "pairingCode".
bool isBindingCode(const gp::FieldDescriptor* f) {
  const std::string& camel = f->camelcase_name();
  return camel == "competentData" || camel == "pairingCode";
}

// Overrides both the string and the bytes form because a binding code may be declared as either.
// The marker carries its own quotes, so it is written as it stands, without the usual escaping.
class RedactedValuePrinter : public gp::TextFormat::FastFieldValuePrinter {
 public:
  void PrintString(const std::string&, gp::TextFormat::BaseTextGenerator* g) const override {
    g->PrintString(std::string(kRedacted));
  }
  void PrintBytes(const std::string&, gp::TextFormat::BaseTextGenerator* g) const override {
    g->PrintString(std::string(kRedacted));
  }
};

// One printer for the process; every message type met is scanned once (with
// the types it nests) and its binding-code fields get the redacting printer.
class RedactingPrinter {
 public:
  RedactingPrinter() { printer_.SetSingleLineMode(true); }

  std::string print(const gp::Message& msg) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The type must be scanned before printing, since a field not yet registered would be printed
    // with its real value.
    scan(msg.GetDescriptor());
    std::string out;
    // Single-line mode ends the text with a space, which is trimmed below.
    printer_.PrintToString(msg, &out);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  }

 private:
  void scan(const gp::Descriptor* type) {
    // The type is entered before its fields are visited, so a type that contains itself does not
    // recurse without end.
    if (!scanned_.insert(type).second) return;
    for (int i = 0; i < type->field_count(); ++i) {
      const gp::FieldDescriptor* f = type->field(i);
      if (f->cpp_type() == gp::FieldDescriptor::CPPTYPE_MESSAGE) {
        scan(f->message_type());
      } else if (f->cpp_type() == gp::FieldDescriptor::CPPTYPE_STRING && isBindingCode(f)) {
        auto* redacted = new RedactedValuePrinter;
        // The printer takes ownership only when the registration succeeds; otherwise the object is
        // deleted here.
        if (!printer_.RegisterFieldValuePrinter(f, redacted)) delete redacted;
      }
    }
  }

  // Guards both the set of scanned types and the printer, which scan() changes while other threads
  // may want to print.
  std::mutex mutex_;
  gp::TextFormat::Printer printer_;
  std::unordered_set<const gp::Descriptor*> scanned_;
};

}  // namespace

std::string shortText(const gp::Message& msg) {
  static RedactingPrinter* printer = new RedactingPrinter;  // lives for the process
  try {
    return printer->print(msg);
  } catch (...) {
    return std::string(messageName(msg));
  }
}

const gp::EnumValueDescriptor* enumValueOf(const gp::EnumDescriptor* type, int64_t number) {
  // The range check comes before the narrowing cast: 4294967297 would otherwise turn into 1 and
  // find the wrong value.
  if (type == nullptr || !std::in_range<int>(number)) return nullptr;
  return type->FindValueByNumber(static_cast<int>(number));
}

bool setIntegerField(gp::Message& msg, const gp::FieldDescriptor* field, int64_t value) {
  // Reflection treats a repeated field or a field of another message type as a fatal error, so
  // both are refused beforehand.
  if (field == nullptr || field->is_repeated() || field->containing_type() != msg.GetDescriptor()) {
    return false;
  }
  const gp::Reflection* refl = msg.GetReflection();
  switch (field->cpp_type()) {
    case gp::FieldDescriptor::CPPTYPE_UINT32: {
      auto checked = checkedUint32(value);
      if (!checked) return false;
      refl->SetUInt32(&msg, field, *checked);
      return true;
    }
    case gp::FieldDescriptor::CPPTYPE_INT32: {
      auto checked = checkedInt32(value);
      if (!checked) return false;
      refl->SetInt32(&msg, field, *checked);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace pelko::proto_codec
