/*
 * Checks the exact text a DemoOutput writes in its two modes, a bar redrawn in place and whole
 * lines. Each test gives it the stream of a Captured, makes a sequence of calls and compares the
 * entire text at once, so a stray or missing newline fails too.
 */
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "examples/demo_output.h"

namespace pelko::demo {
namespace {

// Everything a DemoOutput wrote, through an in-memory stream.
class Captured {
 public:
  Captured() : file_(::open_memstream(&data_, &size_)) {}
  ~Captured() {
    // Closed before the free, because closing may still flush into the buffer and update data_.
    if (file_) std::fclose(file_);
    std::free(data_);
  }
  std::FILE* file() { return file_; }
  std::string text() {
    std::fflush(file_);
    return std::string(data_, size_);
  }

 private:
  // data_ and size_ stand before file_ so that their initializers run before open_memstream stores
  // into them.
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* file_;
};

std::string bar(const char* what, int percent) {
  // The bar is 40 cells wide: 10 percent gives 4 '#' and 36 '.'.
  const int filled = percent * 40 / 100;
  char line[128];
  std::snprintf(line, sizeof line, "\r%-8s [%s%s] %3d%%", what, std::string(filled, '#').c_str(),
                std::string(40 - filled, '.').c_str(), percent);
  return line;
}

TEST(DemoOutputTest, OnATerminalALineEndsTheBarWhichIsDrawnAgainBelowIt) {
  Captured c;
  DemoOutput out(c.file(), /*redrawInPlace=*/true);
  out.progress("sync", 10);
  out.progress("sync", 10);  // unchanged: not drawn again
  out.print("a console line of the logic");
  out.progress("sync", 20);
  out.end();
  out.line("after");
  EXPECT_EQ(c.text(), bar("sync", 10) + "\na console line of the logic\n" + bar("sync", 20) + "\nafter\n");
}

TEST(DemoOutputTest, OtherwiseEachTenthReachedIsOneWholeLine) {
  Captured c;
  DemoOutput out(c.file(), /*redrawInPlace=*/false);
  // 5 and 12 reach no new tenth, 35 is reported as 30, 34 adds nothing and 99 gives 90.
  for (int p : {0, 5, 10, 12, 35, 34, 99, 100}) out.progress("sync", p);
  out.line("between");
  out.progress("upload", 150);  // clamped
  out.end();
  EXPECT_EQ(c.text(), "sync 0%\nsync 10%\nsync 30%\nsync 90%\nsync 100%\nbetween\nupload 100%\n");
}

}  // namespace
}  // namespace pelko::demo
