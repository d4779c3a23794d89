// The demo host program: runs the logic against the simulated watch.
//
//   pelko_demo [--home DIR] [--days N] [--seed S] [--file PATH] [--trace]
//
// Exit status 0 on success; otherwise non-zero with a one-line reason.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "logic/tools/pelko_file_manage2.h"
#include "logic/tools/pelko_logs.h"
#include "platform/engine_env.h"

namespace {

struct Args {
  std::string home;
  int days = 7;
  unsigned long long seed = 1;
  std::string file;
  bool trace = false;
};

bool parseArgs(int argc, char** argv, Args& args, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) {
        error = a + " needs a value";
        return false;
      }
      out = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--home") {
      if (!value(args.home)) return false;
    } else if (a == "--days") {
      if (!value(v)) return false;
      char* end = nullptr;
      long n = std::strtol(v.c_str(), &end, 10);
      if (*end != '\0' || n < 1 || n > 366) {
        error = "--days takes a number from 1 to 366";
        return false;
      }
      args.days = static_cast<int>(n);
    } else if (a == "--seed") {
      if (!value(v)) return false;
      char* end = nullptr;
      args.seed = std::strtoull(v.c_str(), &end, 10);
      if (*end != '\0') {
        error = "--seed takes a whole number";
        return false;
      }
    } else if (a == "--file") {
      if (!value(args.file)) return false;
    } else if (a == "--trace") {
      args.trace = true;
    } else {
      error = "unknown option " + a;
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Args args;
  std::string error;
  if (!parseArgs(argc, argv, args, error)) {
    std::fprintf(stderr, "pelko_demo: %s\n", error.c_str());
    return 2;
  }
  pelko::EngineEnvOptions options;
  options.virtualTime = false;
  options.home = args.home;
  options.keepHome = true;
  options.stdoutConsole = true;
  pelko::EngineEnv env(options);
  pelko::Runtime::Bind bind(&env.runtime());

  std::printf("home: %s\n", env.home().root.c_str());
  pelko::PelkoLog::info("demo started");
  env.loop().runUntil([] { return pelko::FileManage2::_getInstance().pendingLines() == 0; },
                      std::chrono::seconds(2));
  std::printf("database: %s\n", (env.home().databasesDir() + "/pelko.db").c_str());
  std::printf("log: %s\n", pelko::FileManage2::_getInstance().currentPath().c_str());
  return 0;
}
