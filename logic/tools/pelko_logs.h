// The day log.
//
// PelkoLog::info(text) stamps `text` with the local date and time
// ("YYYY-MM-DD HH:MM:SS" followed directly by the text) and queues it for the
// day's file "pelko/YYYYMMDD_log.txt" under the documents folder. It returns at
// once and never fails; the line is written later by FileManage2, in call
// order. The day log never reaches the console. Called on the loop's thread
// with a runtime bound; without one the text is dropped.
//
// PelkoLog::infoBuilt(write) is the same for a text that `write` appends to
// the string it is given: a very large text (a synced year in its text form)
// is built in place in the stamped line, with no copy of it. The time is read
// after the text was written, as for info().
//
// PelkoLog::infoShared(text) is info(*text) for a text that is shared rather
// than copied into the line: a very large text logged more than once (a
// synced year, by the frame parser and by the sync) is held once until its
// lines are written. A null text is an empty one.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace pelko {

class PelkoLog {
 public:
  static void info(std::string_view text);
  static void infoBuilt(const std::function<void(std::string& out)>& write);
  static void infoShared(std::shared_ptr<const std::string> text);
  // The day file's name for a local date: "YYYYMMDD_log.txt".
  static std::string fileNameFor(int year, int month, int day);
};

}  // namespace pelko
