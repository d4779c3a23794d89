// The demo's console: its own lines, the logic's console lines and the
// progress of the long stages, written so that none runs into another.
//
// On a terminal (redrawInPlace) a stage's progress is one bar redrawn in place;
// a line printed while a bar is drawn first ends the bar's line, and the bar is
// drawn again below it on its next report. Otherwise each stage prints whole
// lines ("sync 0%", "sync 10%", ... "sync 100%", one per tenth reached).
// Thread-safe; it is also the Console the logic prints to.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/console.h"

namespace pelko::demo {

class DemoOutput final : public Console {
 public:
  DemoOutput(std::FILE* out, bool redrawInPlace) : out_(out), inPlace_(redrawInPlace) {}

  // One whole line.
  void line(std::string_view text);
  void print(std::string_view text) override { line(text); }

  // The progress of stage `what`, 0 to 100; a new stage starts when `what`
  // changes. end() closes the stage's bar.
  void progress(const std::string& what, int percent);
  void end();

 private:
  void closeBarLocked();

  std::mutex mutex_;
  std::FILE* out_;
  bool inPlace_;
  bool barOpen_ = false;  // a bar is drawn and its line not ended
  std::string stage_;
  int shown_ = -1;        // the last percentage (in place) or tenth (lines) shown
};

}  // namespace pelko::demo
