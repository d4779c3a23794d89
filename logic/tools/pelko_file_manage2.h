// The queued appender behind the day log.
//
// writeReceivedData(fileName, line) queues one line for the named file in the
// log folder (documents folder + "/pelko") and returns at once;
// writeReceivedData(fileName, head, body) queues the line head + *body, which
// is written from the shared body without a copy of it (a body may be the
// text of several lines). One writer at a
// time writes the queue, in order, as a task of the loop, keeping the day's file
// open for appending. When a line arrives for another file name, the open file
// is closed and every line still queued goes to the new file.
//
// Failures never reach the caller. A folder that cannot be made drops the
// lines. A write that fails is tried again after a pause that grows with every
// failure (never spinning or blocking the loop); meanwhile at most
// kMaxPendingLines lines are held (the oldest are dropped), and once writing
// works again a line says how many were dropped.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "logic/tools/task_state.h"
#include "platform/event_loop.h"

namespace pelko {

class AppendFile;
class Runtime;

class FileManage2 {
 public:
  static constexpr std::size_t kMaxPendingLines = 20000;
  static constexpr Duration kFirstRetryPause = std::chrono::milliseconds(10);
  static constexpr Duration kMaxRetryPause = std::chrono::seconds(5);

  static FileManage2& _getInstance();

  void writeReceivedData(const std::string& fileName, std::string line);
  void writeReceivedData(const std::string& fileName, std::string head,
                         std::shared_ptr<const std::string> body);

  // Writes every queued line now (an orderly stop, a completed sync); lines
  // whose write fails stay queued for the writer's retry.
  void flush();

  // Inspection for tests and the demo.
  std::size_t pendingLines() const { return writeList_.size(); }
  std::size_t droppedLines() const { return droppedTotal_; }
  TaskState taskState() const { return taskState_; }
  // The path of the current day file, or empty before the first line.
  std::string currentPath() const;

 private:
  friend class Runtime;
  FileManage2();
  ~FileManage2();

  void _doTask();
  // Writes the head of the queue (as many lines as one append takes); true when
  // those lines are done with, false when the write failed.
  bool _writeCounter();
  std::optional<std::string> getLocalFile(const std::string& fileName);
  void scheduleWriter(Duration delay);

  // A queued line: `text`, or `text` + *body + "\n" when it has a body.
  struct Line {
    std::string text;
    std::shared_ptr<const std::string> body;
    std::size_t size() const { return text.size() + (body ? body->size() + 1 : 0); }
  };
  void queue(const std::string& fileName, Line line);

  std::unique_ptr<AppendFile> sink_;
  std::optional<std::string> fileName_;
  std::optional<std::string> file_;
  std::deque<Line> writeList_;
  TaskState taskState_ = TaskState::start;
  Duration retryPause_ = Duration::zero();
  std::size_t droppedSinceReport_ = 0;
  std::size_t droppedTotal_ = 0;
  TimerId retryTimer_ = 0;
};

}  // namespace pelko
