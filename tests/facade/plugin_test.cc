// The platform plugin on the channel "pelko_blue_manage": one text for any
// call, and one plugin per engine.
#include <gtest/gtest.h>

#include "platform/channel/method_channel.h"
#include "platform/engine/engine.h"
#include "platform/engine/engine_binding.h"
#include "plugin/pelko_blue_manage_plugin.h"
#include "platform/ble_central.h"
#include "tests/facade/scripted_facade.h"

namespace pelko::plugin {
namespace {

using channel::Value;

// An engine with the plugin registered whose logic side calls the plugin's
// channel with each of `calls` and records the replies.
struct PluginEngine {
  // The closure copies `calls`, because the constructor's parameter may be gone when the engine
  // runs it, but it captures `this` as a bare pointer. A PluginEngine must therefore stay at its
  // address while its engine can still run callbacks. Tests read `replies` only after
  // runUntilIdle().
  explicit PluginEngine(std::string osVersion, std::vector<std::pair<std::string, Value>> calls)
      : engine(options(std::move(osVersion))) {
    engine.run([this, calls] {
      channel = std::make_shared<channel::MethodChannel>(engine::EngineBinding::ensureInitialized().messenger(),
                                                         "pelko_blue_manage");
      for (const auto& [name, argument] : calls) {
        // A failed reply, or one without text, is recorded as "(no text)", so the list still grows
        // by one and the comparison shows which call went wrong.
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
  // Null until the closure given to run() has executed. It is a member so that the channel
  // outlives that closure.
  std::shared_ptr<channel::MethodChannel> channel;
  std::vector<std::string> replies;
};

// The arguments cover null, an integer, a list and bytes, and one name is empty. Comparing with
// four copies of the text checks the number of replies as well as their content.
TEST(PelkoBlueManagePlugin, AnswersAnyNameAndArgumentWithThePlatformText) {
  PluginEngine e("17.2", {{"getPlatformVersion", Value()},
                          {"", Value(std::int32_t{5})},
                          {"anything", Value(Value::List{Value("a"), Value(true)})},
                          {"getPlatformVersion", Value(Value::Bytes{1, 2})}});
  e.engine.runUntilIdle();
  EXPECT_EQ(e.replies, std::vector<std::string>(4, "iOS 17.2"));
}

// The engines differ in version and in number of calls, and the later one runs first. A plugin
// shared between them would show up as a wrong version text or a wrong count.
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

namespace pelko::sdk {
namespace {

using channel::Value;

TEST(GeneratedPluginRegistrant, RegistersTheSixPluginsInOrderAndTheirServicesReachTheLogic) {
  PelkoSDK::Options options;
  options.osVersion = "17.2";
  testing::ScriptedFacade<> facade(options);
  // The keys are compared as a vector, so a changed registration order fails just as a missing
  // plugin does.
  EXPECT_EQ(facade.engine().pluginKeys(),
            (std::vector<std::string>{"PelkoBlueManagePlugin", "BleCentralPlugin", "AppDirectoriesPlugin",
                                      "PermissionsPlugin", "KeyValuePreferencesPlugin", "SqlitePlugin"}));
  Runtime* runtime = facade.engine().runtime();
  ASSERT_NE(runtime, nullptr);
  const std::string home = runtime->home().root;
  EXPECT_FALSE(home.empty());
  EXPECT_EQ(runtime->sqlite().databasesDir, home + "/Databases");
  ASSERT_NE(runtime->bleCentral(), nullptr);  // no central chosen: an unavailable adapter
  // The outer optional tells whether the callback ran, the inner one what it reported. The
  // expected value is an engaged outer holding false; an outer left empty would mean no callback.
  std::optional<std::optional<bool>> on;
  {
    // The binding covers only the isOn() call and ends at the brace, before facade.run().
    Runtime::Bind bind(runtime);
    runtime->bleCentral()->isOn([&on](std::optional<bool> value) { on = value; });
  }
  facade.run();
  EXPECT_EQ(on, std::optional<std::optional<bool>>(false));

  // The plugin answers in the facade's engine.
  std::vector<std::string> replies;
  // Built on the messenger of the facade's own logic channel, so the reply comes from the plugin
  // registered in that engine.
  channel::MethodChannel plugin(facade.logic().channel->messenger(), "pelko_blue_manage");
  plugin.invokeMethod("anything", Value(), [&replies](channel::MethodReply reply) {
    replies.push_back(reply.value.asText() ? *reply.value.asText() : "(none)");
  });
  facade.run();
  EXPECT_EQ(replies, std::vector<std::string>{"iOS 17.2"});
}

}  // namespace
}  // namespace pelko::sdk
