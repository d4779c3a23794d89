/*
 * Builds protobuf message types at run time, one per requested name and all with the same four
 * fields, so tests can choose a message's name and size without generated code.
 */
#include "tests/frames/test_messages.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>

#include <map>
#include <stdexcept>

namespace pelko::testing {

namespace {
using namespace google::protobuf;

// The factory points at the pool, so it is declared after it and destroyed before it.
struct Pools {
  DescriptorPool pool;
  DynamicMessageFactory factory{&pool};
  std::map<std::string, const Descriptor*> byName;
};

Pools& pools() {
  static Pools p;
  return p;
}

// Returns the cached descriptor or builds one. The package contains the name too, which keeps
// types apart in the shared pool.
const Descriptor* descriptorFor(const std::string& name) {
  Pools& p = pools();
  if (auto it = p.byName.find(name); it != p.byName.end()) return it->second;
  FileDescriptorProto file;
  file.set_name("test_" + name + ".proto");
  file.set_package("pelko.test." + name);
  file.set_syntax("proto2");
  DescriptorProto* msg = file.add_message_type();
  msg->set_name(name);
  const char* names[] = {"data", "competent_data", "pairing_code", "count"};
  for (int i = 0; i < 4; ++i) {
    FieldDescriptorProto* f = msg->add_field();
    f->set_name(names[i]);
    f->set_number(i + 1);
    f->set_label(FieldDescriptorProto::LABEL_OPTIONAL);
    f->set_type(i == 3 ? FieldDescriptorProto::TYPE_INT32 : FieldDescriptorProto::TYPE_BYTES);
  }
  const FileDescriptor* fd = p.pool.BuildFile(file);
  if (!fd) throw std::runtime_error("bad test descriptor");
  const Descriptor* d = fd->message_type(0);
  p.byName[name] = d;
  return d;
}
}  // namespace

std::unique_ptr<Message> makeMessage(const std::string& name) {
  return std::unique_ptr<Message>(pools().factory.GetPrototype(descriptorFor(name))->New());
}

void setBytes(Message& m, const std::string& field, const std::string& value) {
  m.GetReflection()->SetString(&m, m.GetDescriptor()->FindFieldByName(field), value);
}

// For example, 7 gives 5 data bytes, 129 gives 127 and 131 gives 128. The other fields must be
// unset, since they would add to the size.
void setWireSize(Message& m, std::size_t wireSize) {
  // Tag (1 byte), length varint (1 byte up to 127, then 2) and the bytes.
  std::size_t n = wireSize > 129 ? wireSize - 3 : wireSize - 2;  // 130 cannot be made
  setBytes(m, "data", std::string(n, '\x5a'));
}

}  // namespace pelko::testing
