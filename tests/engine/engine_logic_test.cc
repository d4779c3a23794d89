// The logic finds what the plugins published: the BLE central through
// BleManger, the databases' folder through DBManager, the platform info.
#include <gtest/gtest.h>

#include "logic/db/db_manager.h"
#include "logic/link/bluetooth_central.h"
#include "platform/console.h"
#include "platform/engine/engine.h"
#include "sim/simulated_central.h"

namespace pelko::engine {
namespace {

TEST(EngineServices, TheLogicFindsThePublishedCentralAndDatabaseFolder) {
  EngineOptions options;
  options.deterministic = true;
  options.console = std::make_shared<MemoryConsole>();
  Engine engine(options);
  auto central = std::make_shared<sim::SimulatedCentral>(engine.loop());
  BleCentral* seen = nullptr;
  std::string path;
  bool android = true;
  // The function given to run() is held back until release(), so it reads the services published
  // further down although it is passed in first.
  engine.run([&] {
    seen = BleManger::instance().central.platform();
    path = DBManager::databasePath();
    android = !Runtime::current().platform().isIOS;
  });
  engine.registrarForPlugin("FlutterBluePlusPlugin").publishBleCentral(central);
  engine.registrarForPlugin("PathProviderPlugin").publishHome(AppHome{"/home/app"});
  // The database path must come from this folder and not from the home published just above.
  engine.registrarForPlugin("SqflitePlugin").publishSqlite(SqliteSettings{"/data/db"});
  engine.release();
  engine.runUntilIdle();
  EXPECT_EQ(seen, central.get());
  EXPECT_EQ(path, "/data/db/pelko.db");
  // No platform info is published, so this checks the default. android starts as true, so the test
  // also fails if the entry point never ran.
  EXPECT_FALSE(android);
  engine.stopAndJoin();
}

}  // namespace
}  // namespace pelko::engine
