// The console sink: the few lines the logic prints (never the day log).
// Thread-safe. Tests install a MemoryConsole to read what was printed.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace pelko {

class Console {
 public:
  virtual ~Console() = default;
  virtual void print(std::string_view line) = 0;
};

class StdoutConsole final : public Console {
 public:
  void print(std::string_view line) override;
};

class MemoryConsole final : public Console {
 public:
  void print(std::string_view line) override;
  std::vector<std::string> lines() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace pelko
