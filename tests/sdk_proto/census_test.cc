// The facade's message schema as a whole, read from the generated descriptors
// and held against the logic's own schema in the same process.
#include <gtest/gtest.h>

#include "proto/time.pb.h"
#include "sdk/proto/time.pb.h"

namespace {

namespace gp = google::protobuf;

TEST(SdkSchemaCensus, BothSetsLiveInOneProcess) {
  const gp::FileDescriptor* facade = pelko::sdk::protocol_time::descriptor()->file();
  const gp::FileDescriptor* logic = pelko::pb::time::protocol_time::descriptor()->file();
  EXPECT_EQ(facade->name(), "sdk/proto/time.proto");
  EXPECT_EQ(facade->package(), "pelko.sdk");
  EXPECT_EQ(facade->syntax(), gp::FileDescriptor::SYNTAX_PROTO3);
  EXPECT_EQ(logic->name(), "proto/time.proto");
  EXPECT_NE(facade, logic);
  EXPECT_EQ(gp::DescriptorPool::generated_pool()->FindMessageTypeByName("pelko.sdk.protocol_time"),
            pelko::sdk::protocol_time::descriptor());
}

}  // namespace
