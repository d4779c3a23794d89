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
// than copied into the line: a very large text is held once until its lines
// are written. A null text is an empty one.
//
// PelkoLog::infoProduced(producer) is the same for the text that `producer`
// writes when the line is written: a text of any length (a synced year in its
// text form, a frame's dump) is produced and written in bounded pieces, never
// held whole. Whatever the producer reads must stay alive in it (a shared
// model, a shared frame). The time is read at the call, as for info().
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "logic/tools/text_chunks.h"

namespace pelko {

class PelkoLog {
 public:
  static void info(std::string_view text);
  static void infoBuilt(const std::function<void(std::string& out)>& write);
  static void infoShared(std::shared_ptr<const std::string> text);
  static void infoProduced(TextProducer producer);
  // The day file's name for a local date: "YYYYMMDD_log.txt".
  static std::string fileNameFor(int year, int month, int day);
};

}  // namespace pelko
