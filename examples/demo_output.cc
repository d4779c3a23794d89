/*
 * Serializes lines and progress under one mutex, with barOpen_ recording whether the cursor still
 * sits on an unfinished bar.
 */
#include "examples/demo_output.h"

#include <algorithm>

namespace pelko::demo {

// The caller must hold mutex_, which is not recursive.
void DemoOutput::closeBarLocked() {
  if (!barOpen_) return;
  std::fputc('\n', out_);
  barOpen_ = false;
  shown_ = -1;  // drawn again on the next report
}

void DemoOutput::line(std::string_view text) {
  std::lock_guard lock(mutex_);
  closeBarLocked();
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fputc('\n', out_);
  std::fflush(out_);
}

void DemoOutput::progress(const std::string& what, int percent) {
  std::lock_guard lock(mutex_);
  percent = std::clamp(percent, 0, 100);
  if (what != stage_) {
    closeBarLocked();
    stage_ = what;
    // Needed in line mode, where no bar is open and closeBarLocked returns early.
    shown_ = -1;
  }
  if (inPlace_) {
    if (percent == shown_) return;
    shown_ = percent;
    const int width = 40;
    const int filled = percent * width / 100;
    std::fprintf(out_, "\r%-8s [%s%s] %3d%%", what.c_str(), std::string(static_cast<std::size_t>(filled), '#').c_str(),
                 std::string(static_cast<std::size_t>(width - filled), '.').c_str(), percent);
    barOpen_ = true;
  } else {
    const int tenth = percent / 10;
    // Tenths only move forward within a stage: going from 12 to 47 prints just "40%".
    if (tenth <= shown_) return;
    shown_ = tenth;
    std::fprintf(out_, "%s %d%%\n", what.c_str(), tenth * 10);
  }
  std::fflush(out_);
}

void DemoOutput::end() {
  std::lock_guard lock(mutex_);
  closeBarLocked();
  // Forgetting the name lets a later stage with the same name start afresh.
  stage_.clear();
  shown_ = -1;
  std::fflush(out_);
}

}  // namespace pelko::demo
