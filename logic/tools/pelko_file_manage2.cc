#include "logic/tools/pelko_file_manage2.h"

#include <algorithm>

#include "logic/tools/pelko_logs.h"
#include "platform/file_system.h"
#include "platform/runtime.h"
#include "platform/wall_clock.h"

namespace pelko {

FileManage2& FileManage2::_getInstance() { return Runtime::current().instance<FileManage2>(); }

FileManage2::FileManage2() = default;

FileManage2::~FileManage2() {
  cancelWriter();
  // An orderly stop: what is queued reaches the file now.
  flush();
}

const FileManage2::Stamp& FileManage2::stampAt(std::int64_t epochMillis, int utcOffsetMinutes) {
  // The second a moment falls in, rounding down also before 1970.
  const std::int64_t second = epochMillis / 1000 - (epochMillis % 1000 < 0 ? 1 : 0);
  if (!stampKey_ || stampKey_->first != second || stampKey_->second != utcOffsetMinutes) {
    const LocalDateTime now = toLocal(epochMillis, utcOffsetMinutes);
    stamp_.text = formatDateTime(now);
    stamp_.fileName = PelkoLog::fileNameFor(now.year, now.month, now.day);
    stampKey_.emplace(second, utcOffsetMinutes);
  }
  return stamp_;
}

std::string FileManage2::currentPath() const { return file_.value_or(std::string()); }

void FileManage2::writeReceivedData(const std::string& fileName, std::string line) {
  line.push_back('\n');
  queue(fileName, Line{std::move(line), nullptr, nullptr});
}

void FileManage2::writeReceivedData(const std::string& fileName, std::string head,
                                    std::shared_ptr<const std::string> body) {
  if (!body) {
    writeReceivedData(fileName, std::move(head));
    return;
  }
  queue(fileName, Line{std::move(head), std::move(body), nullptr});
}

void FileManage2::writeReceivedData(const std::string& fileName, std::string head, TextProducer producer) {
  if (!producer) {
    writeReceivedData(fileName, std::move(head));
    return;
  }
  queue(fileName, Line{std::move(head), nullptr, std::move(producer)});
}

void FileManage2::switchFile(const std::string& fileName) {
  if (!fileName_ || *fileName_ != fileName) {
    fileName_ = fileName;
    sink_.reset();
    file_.reset();
  }
}

void FileManage2::writeLine(const std::string& fileName, std::string_view stamp, std::string_view text) {
  const std::size_t size = stamp.size() + text.size() + 1;
  if (!retrying_ && !writeList_.empty() && writeList_.back().gathers() &&
      writeList_.back().text.size() + size <= kMaxBatchBytes) {
    switchFile(fileName);
    Line& back = writeList_.back();
    if (back.ends.empty()) back.ends.push_back(back.text.size());
    back.text.append(stamp);
    back.text.append(text);
    back.text.push_back('\n');
    back.ends.push_back(back.text.size());
    pendingBytes_ += size;
    ++pendingLineCount_;
    queued();
    return;
  }
  std::string line;
  line.reserve(std::max(size, std::min<std::size_t>(kMaxBatchBytes, 4096)));
  line.append(stamp);
  line.append(text);
  line.push_back('\n');
  queue(fileName, Line{std::move(line), nullptr, nullptr});
}

void FileManage2::queue(const std::string& fileName, Line line) {
  switchFile(fileName);
  if (retrying_ && pendingLineCount_ >= kMaxPendingLines) {
    // The oldest goes, unless part of it is in the file already: then the
    // one after it, so that no line is left cut off.
    auto oldest = writeList_.begin();
    if (oldest->written > 0 && writeList_.size() > 1) ++oldest;
    pendingBytes_ -= std::min(pendingBytes_, oldest->size());
    pendingLineCount_ -= std::min(pendingLineCount_, oldest->lines());
    writeList_.erase(oldest);
    ++droppedSinceReport_;
    ++droppedTotal_;
  }
  if (writeList_.empty()) oldestPending_ = Runtime::current().loop().now();
  pendingBytes_ += line.size();
  pendingLineCount_ += line.lines();
  writeList_.push_back(std::move(line));
  queued();
}

void FileManage2::queued() {
  EventLoop& loop = Runtime::current().loop();
  if (taskState_ == TaskState::start) {
    taskState_ = TaskState::inProcess;
    // On a virtual clock no time passes while the loop works, and a timer at
    // zero already waits for every posted task.
    scheduleWriter(loop.isVirtual() ? Duration::zero() : kFlushDelay);
  } else if (!retrying_ && !writing_ &&
             (pendingBytes_ >= kMaxBatchBytes || loop.now() - oldestPending_ >= kFlushDelay)) {
    // A full batch, or one that has waited long enough: written now, as a
    // buffered stream writes a full buffer, so that what waits stays small
    // however long the loop stays busy.
    _doTask();
  }
}

void FileManage2::ungather() {
  std::deque<Line> single;
  for (Line& line : writeList_) {
    if (line.ends.size() <= 1) {
      line.ends.clear();
      single.push_back(std::move(line));
      continue;
    }
    std::size_t from = 0;
    for (std::size_t end : line.ends) {
      single.push_back(Line{line.text.substr(from, end - from), nullptr, nullptr});
      from = end;
    }
  }
  writeList_ = std::move(single);
}

void FileManage2::scheduleWriter(Duration delay) {
  writerTimer_ = Runtime::current().loop().schedule(delay, [this] {
    writerTimer_ = 0;
    _doTask();
  });
}

void FileManage2::cancelWriter() {
  if (writerTimer_ == 0) return;
  Runtime::current().loop().cancel(writerTimer_);
  writerTimer_ = 0;
}

void FileManage2::_doTask() {
  cancelWriter();
  writing_ = true;
  while (!writeList_.empty()) {
    if (!_writeCounter()) {
      retryPause_ = retryPause_ == Duration::zero() ? kFirstRetryPause
                                                    : std::min(retryPause_ * 2, kMaxRetryPause);
      if (!retrying_) ungather();
      retrying_ = true;
      writing_ = false;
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
      pendingBytes_ += note.size();
      ++pendingLineCount_;
      writeList_.push_back(Line{std::move(note), nullptr, nullptr});
    }
  }
  retrying_ = false;
  writing_ = false;
  taskState_ = TaskState::start;
}

void FileManage2::flush() {
  while (!writeList_.empty()) {
    if (!_writeCounter()) return;
  }
}

namespace {

// The pieces of a produced line on their way to the file: the first `skip`
// bytes (written by an earlier, failed try) are left out; after a failed
// append nothing more is written.
class FilePieces final : public TextChunks {
 public:
  FilePieces(AppendFile& sink, std::size_t skip)
      : TextChunks(FileManage2::kPieceBytes), sink_(sink), skip_(skip) {}

  // Bytes of the line that are in the file.
  std::size_t written() const { return written_; }
  bool failed() const { return failed_; }
  void put(std::string_view text) {
    if (failed_) return;
    const std::size_t at = seen_;
    seen_ += text.size();
    if (seen_ <= skip_) return;
    if (at < skip_) text.remove_prefix(skip_ - at);
    if (!sink_.append(text)) {
      failed_ = true;
      return;
    }
    written_ = seen_;
  }

 private:
  void take(const std::string& piece) override { put(piece); }

  AppendFile& sink_;
  std::size_t skip_;
  std::size_t seen_ = 0;
  std::size_t written_ = 0;
  bool failed_ = false;
};

}  // namespace

bool FileManage2::writeProduced(Line& line) {
  FilePieces pieces(*sink_, line.written);
  // The head goes with the text's first piece.
  pieces.buffer() = line.text;
  line.producer(pieces);
  pieces.buffer() += '\n';
  pieces.handOn();
  if (pieces.failed()) {
    line.written = std::max(line.written, pieces.written());
    return false;
  }
  return true;
}

bool FileManage2::_writeCounter() {
  if (!fileName_) {
    writeList_.clear();
    pendingBytes_ = 0;
    pendingLineCount_ = 0;
    return true;
  }
  if (!file_) file_ = getLocalFile(*fileName_);
  if (!file_) {
    // No folder: the line is done with, unwritten.
    pendingBytes_ -= std::min(pendingBytes_, writeList_.front().size());
    pendingLineCount_ -= std::min(pendingLineCount_, writeList_.front().lines());
    writeList_.pop_front();
    return true;
  }
  if (!sink_) {
    sink_ = Runtime::current().fileSystem().openAppend(*file_);
    if (!sink_) return false;
  }
  if (writeList_.front().producer) {
    if (!writeProduced(writeList_.front())) {
      sink_.reset();
      return false;
    }
    pendingBytes_ -= std::min(pendingBytes_, writeList_.front().size());
    pendingLineCount_ -= std::min<std::size_t>(pendingLineCount_, 1);
    writeList_.pop_front();
    return true;
  }
  // One append for as many queued lines as fit in a batch, up to the next
  // produced line.
  std::size_t count = 0;
  std::size_t bytes = 0;
  std::size_t lines = 0;
  for (const auto& l : writeList_) {
    if (l.producer || (count > 0 && bytes + l.size() > kMaxBatchBytes)) break;
    bytes += l.size();
    lines += l.lines();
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
  pendingBytes_ -= std::min(pendingBytes_, bytes);
  pendingLineCount_ -= std::min(pendingLineCount_, lines);
  return true;
}

std::optional<std::string> FileManage2::getLocalFile(const std::string& fileName) {
  FileSystem& fs = Runtime::current().fileSystem();
  const std::string folder = Runtime::current().home().documentsDir() + "/pelko";
  if (!fs.dirExists(folder) && !fs.createDir(folder)) return std::nullopt;
  return folder + "/" + fileName;
}

}  // namespace pelko
