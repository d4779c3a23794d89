// Schema-free stand-ins for request and reply messages: dynamic messages with
// the bare names the transport and the log redaction look at.
#pragma once

#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/message.h>

#include <memory>
#include <string>

namespace pelko::testing {

// A message of bare type `name` in a private pool with fields
// 1 `data` (bytes), 2 `competent_data` (bytes), 3 `pairing_code` (bytes),
// 4 `count` (int32).
std::unique_ptr<google::protobuf::Message> makeMessage(const std::string& name);

// Sets `data` so that the wire form is exactly `wireSize` bytes (>= 2).
void setWireSize(google::protobuf::Message& m, std::size_t wireSize);
void setBytes(google::protobuf::Message& m, const std::string& field, const std::string& value);

}  // namespace pelko::testing
