// The queued appender behind the day log.
//
// writeReceivedData(fileName, line) queues one line for the named file in the
// log folder (documents folder + "/pelko") and returns at once;
// writeReceivedData(fileName, head, body) queues the line head + *body, which
// is written from the shared body without a copy of it (a body may be the
// text of several lines); writeReceivedData(fileName, head, producer) queues
// the line head + the text that `producer` writes, which is produced only when
// the line is written and goes to the file in pieces of kPieceBytes, so that a
// text of any length is never held whole (whatever the producer needs must
// stay alive in it until then). When a line arrives for another file name, the
// open file is closed and every line still queued goes to the new file.
//
// Lines are gathered into large appends: the writer runs as a timer of the
// loop kFlushDelay after the first line that finds none waiting (so the lines
// of a transfer or a sync go out in few appends), and at once, inside the
// call that queues a line, when kMaxBatchBytes are waiting or the oldest
// waiting line is kFlushDelay old on the loop's clock (as a buffered stream
// writes its full buffer), so that what waits stays small however busy the
// loop is. On a virtual clock (tests) the timer is due at once: it still
// waits for every posted task, and a loop run until idle has written every
// line. flush()
// writes everything queued now; it runs when the appender is destroyed (an
// orderly stop), and the health sync calls it when it ends. The day's file
// stays open for appending.
//
// Failures never reach the caller. A folder that cannot be made drops the
// lines. A write that fails is tried again after a pause that grows with every
// failure (never spinning or blocking the loop); meanwhile at most
// kMaxPendingLines lines are held (the oldest are dropped), and once writing
// works again a line says how many were dropped. A produced line whose write
// failed part-way goes on where it stopped: its text is produced again and the
// bytes already written are skipped.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "logic/tools/task_state.h"
#include "logic/tools/text_chunks.h"
#include "platform/event_loop.h"

namespace pelko {

class AppendFile;
class Runtime;

class FileManage2 {
 public:
  static constexpr std::size_t kMaxPendingLines = 20000;
  static constexpr std::size_t kMaxBatchBytes = 256 * 1024;
  static constexpr std::size_t kPieceBytes = 256 * 1024;
  static constexpr Duration kFlushDelay = std::chrono::milliseconds(100);
  static constexpr Duration kFirstRetryPause = std::chrono::milliseconds(10);
  static constexpr Duration kMaxRetryPause = std::chrono::seconds(5);

  static FileManage2& _getInstance();

  void writeReceivedData(const std::string& fileName, std::string line);
  void writeReceivedData(const std::string& fileName, std::string head,
                         std::shared_ptr<const std::string> body);
  void writeReceivedData(const std::string& fileName, std::string head, TextProducer producer);
  // The line stamp + text, gathered straight into the text waiting to be
  // written (no allocation of its own).
  void writeLine(const std::string& fileName, std::string_view stamp, std::string_view text);

  // The stamp ("YYYY-MM-DD HH:MM:SS") and day file name of a moment, as
  // PelkoLog writes them; worked out once per second of the clock, since a
  // burst of lines shares its second.
  struct Stamp {
    std::string text;
    std::string fileName;
  };
  const Stamp& stampAt(std::int64_t epochMillis, int utcOffsetMinutes);

  // Writes every queued line now (an orderly stop, a completed sync); lines
  // whose write fails stay queued for the writer's retry.
  void flush();

  // Inspection for tests and the demo.
  std::size_t pendingLines() const { return pendingLineCount_; }
  std::size_t droppedLines() const { return droppedTotal_; }
  TaskState taskState() const { return taskState_; }
  // The path of the current day file, or empty before the first line.
  std::string currentPath() const;

 private:
  friend class Runtime;
  FileManage2();
  ~FileManage2();

  void _doTask();
  // Writes the head of the queue (as many lines as one append takes, or one
  // produced line in pieces); true when those lines are done with, false when
  // the write failed.
  bool _writeCounter();
  std::optional<std::string> getLocalFile(const std::string& fileName);
  void scheduleWriter(Duration delay);
  void cancelWriter();

  // A queued line: `text`, then *body or what `producer` writes and "\n"
  // when it has either. `written`: bytes of it already in the file. Plain
  // lines are gathered several to one `text` while writing works; `ends`
  // then holds where each of them ends.
  struct Line {
    std::string text;
    std::shared_ptr<const std::string> body;
    TextProducer producer;
    std::size_t written = 0;
    std::vector<std::size_t> ends{};
    // Its size when known before it is produced (a produced line counts its
    // head only).
    std::size_t size() const { return text.size() + (body ? body->size() + 1 : 0); }
    std::size_t lines() const { return ends.empty() ? 1 : ends.size(); }
    bool gathers() const { return !body && !producer && written == 0; }
  };
  void switchFile(const std::string& fileName);
  void queue(const std::string& fileName, Line line);
  // After a line was queued: starts the writer, or writes a full batch.
  void queued();
  // Splits gathered lines into one each (writing failed: drops are per line).
  void ungather();
  bool writeProduced(Line& line);

  std::unique_ptr<AppendFile> sink_;
  std::optional<std::string> fileName_;
  std::optional<std::string> file_;
  std::deque<Line> writeList_;
  std::size_t pendingBytes_ = 0;
  std::size_t pendingLineCount_ = 0;
  TimePoint oldestPending_{};
  TaskState taskState_ = TaskState::start;
  Duration retryPause_ = Duration::zero();
  std::size_t droppedSinceReport_ = 0;
  std::size_t droppedTotal_ = 0;
  TimerId writerTimer_ = 0;
  Stamp stamp_;
  std::optional<std::pair<std::int64_t, int>> stampKey_;  // {epoch second, offset}
  bool retrying_ = false;
  bool writing_ = false;
};

}  // namespace pelko
