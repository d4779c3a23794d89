// The platform plugin on the channel "pelko_blue_manage": one text for any
// call, and one plugin per engine.
#include <gtest/gtest.h>

#include "platform/channel/method_channel.h"
#include "platform/engine/engine.h"
#include "platform/engine/engine_binding.h"
#include "plugin/pelko_blue_manage_plugin.h"

namespace pelko::plugin {
namespace {

using channel::Value;

// An engine with the plugin registered whose logic side calls the plugin's
// channel with each of `calls` and records the replies.
struct PluginEngine {
  explicit PluginEngine(std::string osVersion, std::vector<std::pair<std::string, Value>> calls)
      : engine(options(std::move(osVersion))) {
    engine.run([this, calls] {
      channel = std::make_shared<channel::MethodChannel>(engine::EngineBinding::ensureInitialized().messenger(),
                                                         "pelko_blue_manage");
      for (const auto& [name, argument] : calls) {
        channel->invokeMethod(name, argument, [this](channel::MethodReply reply) {
          const std::string* text = reply.value.asText();
          replies.push_back(reply.kind == channel::MethodReply::Kind::kSuccess && text ? *text : "(no text)");
        });
      }
    });
    PelkoBlueManagePlugin::registerWithRegistrar(engine.registrarForPlugin("PelkoBlueManagePlugin"));
    engine.release();
  }
  static engine::EngineOptions options(std::string osVersion) {
    engine::EngineOptions o;
    o.deterministic = true;
    o.platformInfo.osVersion = std::move(osVersion);
    return o;
  }

  engine::Engine engine;
  std::shared_ptr<channel::MethodChannel> channel;
  std::vector<std::string> replies;
};

TEST(PelkoBlueManagePlugin, AnswersAnyNameAndArgumentWithThePlatformText) {
  PluginEngine e("17.2", {{"getPlatformVersion", Value()},
                          {"", Value(std::int32_t{5})},
                          {"anything", Value(Value::List{Value("a"), Value(true)})},
                          {"getPlatformVersion", Value(Value::Bytes{1, 2})}});
  e.engine.runUntilIdle();
  EXPECT_EQ(e.replies, std::vector<std::string>(4, "iOS 17.2"));
}

TEST(PelkoBlueManagePlugin, EachEngineHasItsOwnPlugin) {
  PluginEngine a("17.2", {{"x", Value()}});
  PluginEngine b("16.1", {{"x", Value()}, {"y", Value()}});
  b.engine.runUntilIdle();
  a.engine.runUntilIdle();
  EXPECT_EQ(a.replies, std::vector<std::string>{"iOS 17.2"});
  EXPECT_EQ(b.replies, (std::vector<std::string>{"iOS 16.1", "iOS 16.1"}));
}

}  // namespace
}  // namespace pelko::plugin
