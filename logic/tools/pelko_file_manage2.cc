#include "logic/tools/pelko_file_manage2.h"

#include <algorithm>

#include "platform/file_system.h"
#include "platform/runtime.h"
#include "platform/wall_clock.h"

namespace pelko {

namespace {
constexpr std::size_t kMaxBatchBytes = 256 * 1024;
}

FileManage2& FileManage2::_getInstance() { return Runtime::current().instance<FileManage2>(); }

FileManage2::FileManage2() = default;

FileManage2::~FileManage2() {
  if (retryTimer_ != 0) Runtime::current().loop().cancel(retryTimer_);
}

std::string FileManage2::currentPath() const { return file_.value_or(std::string()); }

void FileManage2::writeReceivedData(const std::string& fileName, std::string line) {
  line.push_back('\n');
  queue(fileName, Line{std::move(line), nullptr});
}

void FileManage2::writeReceivedData(const std::string& fileName, std::string head,
                                    std::shared_ptr<const std::string> body) {
  if (!body) {
    writeReceivedData(fileName, std::move(head));
    return;
  }
  queue(fileName, Line{std::move(head), std::move(body)});
}

void FileManage2::queue(const std::string& fileName, Line line) {
  if (!fileName_ || *fileName_ != fileName) {
    fileName_ = fileName;
    sink_.reset();
    file_.reset();
  }
  if (writeList_.size() >= kMaxPendingLines) {
    writeList_.pop_front();
    ++droppedSinceReport_;
    ++droppedTotal_;
  }
  writeList_.push_back(std::move(line));
  if (taskState_ == TaskState::start) {
    taskState_ = TaskState::inProcess;
    scheduleWriter(Duration::zero());
  }
}

void FileManage2::scheduleWriter(Duration delay) {
  EventLoop& loop = Runtime::current().loop();
  if (delay == Duration::zero()) {
    loop.post([this] { _doTask(); });
  } else {
    retryTimer_ = loop.schedule(delay, [this] {
      retryTimer_ = 0;
      _doTask();
    });
  }
}

void FileManage2::_doTask() {
  while (!writeList_.empty()) {
    if (!_writeCounter()) {
      retryPause_ = retryPause_ == Duration::zero() ? kFirstRetryPause
                                                    : std::min(retryPause_ * 2, kMaxRetryPause);
      scheduleWriter(retryPause_);
      return;
    }
    if (retryPause_ != Duration::zero()) {
      retryPause_ = Duration::zero();
    }
    if (droppedSinceReport_ > 0 && writeList_.empty()) {
      // Said once writing works again, as a line of its own.
      std::string note = formatDateTime(Runtime::current().wallClock().local()) + "day log: " + std::to_string(droppedSinceReport_) +
                         " lines dropped while the log could not be written\n";
      droppedSinceReport_ = 0;
      writeList_.push_back(Line{std::move(note), nullptr});
    }
  }
  taskState_ = TaskState::start;
}

void FileManage2::flush() {
  while (!writeList_.empty()) {
    if (!_writeCounter()) return;
  }
}

bool FileManage2::_writeCounter() {
  if (!fileName_) {
    writeList_.clear();
    return true;
  }
  if (!file_) file_ = getLocalFile(*fileName_);
  if (!file_) {
    // No folder: the line is done with, unwritten.
    writeList_.pop_front();
    return true;
  }
  if (!sink_) {
    sink_ = Runtime::current().fileSystem().openAppend(*file_);
    if (!sink_) return false;
  }
  // One append for as many queued lines as fit in a batch.
  std::size_t count = 0;
  std::size_t bytes = 0;
  for (const auto& l : writeList_) {
    if (count > 0 && bytes + l.size() > kMaxBatchBytes) break;
    bytes += l.size();
    ++count;
  }
  bool ok;
  if (count == 1) {
    const Line& line = writeList_.front();
    if (line.body) {
      const std::string_view parts[] = {line.text, *line.body, "\n"};
      ok = sink_->appendParts(parts);
    } else {
      ok = sink_->append(line.text);
    }
  } else {
    std::string batch;
    batch.reserve(bytes);
    for (std::size_t i = 0; i < count; ++i) {
      const Line& line = writeList_[i];
      batch += line.text;
      if (line.body) {
        batch += *line.body;
        batch += '\n';
      }
    }
    ok = sink_->append(batch);
  }
  if (!ok) {
    // The stream may be broken; reopen on the next try.
    sink_.reset();
    return false;
  }
  writeList_.erase(writeList_.begin(), writeList_.begin() + static_cast<std::ptrdiff_t>(count));
  return true;
}

std::optional<std::string> FileManage2::getLocalFile(const std::string& fileName) {
  FileSystem& fs = Runtime::current().fileSystem();
  const std::string folder = Runtime::current().home().documentsDir() + "/pelko";
  if (!fs.dirExists(folder) && !fs.createDir(folder)) return std::nullopt;
  return folder + "/" + fileName;
}

}  // namespace pelko
