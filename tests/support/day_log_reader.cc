/*
 * Joins an engine's day files into one string and, for callers that want bare lines, splits that
 * string and drops the stamps, so both helpers share one reading step.
 */
#include "tests/support/day_log_reader.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "logic/tools/pelko_file_manage2.h"

namespace pelko::testing {

std::string dayLogContent(EngineEnv& env) {
  Runtime::Bind bind(&env.runtime());
  env.loop().runUntilIdle();
  std::vector<std::filesystem::path> files;
  const std::filesystem::path folder = env.home().documentsDir() + "/pelko";
  std::error_code ec;
  // A folder that does not exist just sets ec, so the loop runs zero times and the result is
  // empty.
  for (auto& e : std::filesystem::directory_iterator(folder, ec)) files.push_back(e.path());
  // Directory order is unspecified; without the sort the joined text could differ between runs.
  std::sort(files.begin(), files.end());
  std::string all;
  for (auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    all += ss.str();
  }
  return all;
}

std::vector<std::string> dayLogTexts(EngineEnv& env) {
  std::vector<std::string> out;
  std::istringstream in(dayLogContent(env));
  std::string line;
  while (std::getline(in, line)) out.push_back(line.size() >= 19 ? line.substr(19) : line);
  return out;
}

}  // namespace pelko::testing
