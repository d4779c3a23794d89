// The file transfer to the watch: one file (a watch dial, firmware...) sent
// as a start frame, data frames in groups of 15 with one acknowledgement per
// group, and an end frame carrying the CRC-16/XMODEM of the whole file.
//
// What it promises. upLoadFile() returns at once; every run it accepts ends
// with exactly one success() or one failure(code, text), or silently through
// cancelUp(). A request it refuses (not connected: 18 "蓝牙未连接"; a
// transfer still uploading: 16 "有文件在上传") gets its failure at once and
// leaves the running transfer alone. Every step carries the run's token: a
// step of an attempt that has been superseded, or of a run that has ended or
// been cancelled, writes nothing, registers nothing and calls nothing, so a
// new run is never disturbed by an old one.
//
// The run. After a 3-second delay the start frame goes out (progress 0 is
// reported first); no answer within 20 seconds starts over, at most three
// times, then 18 "响应超时". Data frames carry payloadSize() bytes each and
// are written one after the other (a failed write is tried again 1 ms later,
// at most 15 attempts per frame). Each group reply must report status 0, the
// CRC of what the watch holds, and hold every byte of the group: anything
// else (or 20 seconds of silence) resumes the transfer from the watch's own
// offset (the offset query, checked by CRC), at most three times in a row
// without progress, then 17 "出现错误，中断上传请求". The end frame's reply
// decides the outcome; an end frame left unanswered while the watch answers
// the offset query is sent again at most three times, then 17
// "出现错误，结束命令超时". Progress is reported after every matched group
// (never 100; success() says the transfer is complete).
//
// One instance per engine (instance() / _getInstance()). The callbacks run on
// the loop's thread and may call back into PelkoUpload (cancel, start a new
// transfer). Everything runs on the loop's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "logic/link/head_model.h"
#include "logic/tools/countdown_time.h"
#include "logic/upload/upload_link.h"

namespace pelko {

class Runtime;

enum class UploadState {
  noStart,    // no transfer runs: idle, finished, failed or cancelled
  uploading,  // a transfer runs
  stop,       // the instant between a failed step and its resumption
};
// "UploadState.noStart" and so on.
std::string toString(UploadState state);

class PelkoUpload {
 public:
  using SuccessCallBack = std::function<void()>;
  using ProgressCallBack = std::function<void(int percent)>;
  using FailureCallBack = std::function<void(int code, const std::string& text)>;

  static constexpr int kGroupSize = 15;
  static constexpr int kRetryLimit = 3;
  static constexpr int kStartDelaySeconds = 3;
  static constexpr int kWriteAttempts = 15;
  static constexpr Duration kWritePause = std::chrono::milliseconds(1);
  // End frames left unanswered (while the watch answers the offset query)
  // that are sent again before the transfer gives up.
  static constexpr int kEndRetryLimit = 3;

  static PelkoUpload& _getInstance();
  static PelkoUpload& instance() { return _getInstance(); }

  // Starts a transfer of `data` under `name` (see above).
  void upLoadFile(FailureCallBack failure, Bytes data, std::string name, ProgressCallBack progress,
                  SuccessCallBack success);
  // Ends the running transfer without calling any of its callbacks.
  void cancelUp();

  // The link to write through; null restores the device manager's. Not owned.
  void setLink(UploadLink* link) { link_ = link; }

  // --- Observation -------------------------------------------------------------
  int groupSize() const { return kGroupSize; }
  UploadState state() const { return state_; }
  int retryCount() const { return retryCount_; }
  int retryLimit() const { return kRetryLimit; }
  double progressBase() const { return progressBase_; }
  const std::string& fileName() const { return fileName_; }
  const Bytes& fileData() const { return fileData_; }

  PelkoUpload(const PelkoUpload&) = delete;
  PelkoUpload& operator=(const PelkoUpload&) = delete;

 private:
  friend class Runtime;
  PelkoUpload();
  ~PelkoUpload();

  // The steps of a run; each checks its token first.
  void _upLoadFile();
  void startUpFile(std::uint64_t token);
  void onStartReply(std::uint64_t token, const Bytes& frame);
  void onStartTimeout(std::uint64_t token);
  void queryPosition(std::uint64_t token);
  void onQueryReply(std::uint64_t token, const Bytes& frame);
  void onQueryTimeout(std::uint64_t token);
  void resumptionFailed();
  void middleUpFile(std::uint64_t token, std::uint64_t from);
  void sendGroup(std::uint64_t token, std::uint64_t group);
  void writeFrame(std::uint64_t token);
  void onFrameWritten(std::uint64_t token, bool ok);
  void onGroupReply(std::uint64_t token, std::uint64_t group, const Bytes& frame);
  void onGroupTimeout(std::uint64_t token);
  void dataPhaseSucceeded(std::uint64_t token);
  void dataPhaseFailed(std::uint64_t token);
  void endUpFile(std::uint64_t token);
  void onEndReply(std::uint64_t token, const Bytes& frame);
  void onEndTimeout(std::uint64_t token);

  // Checks a group or offset reply's CRC against the file (and logs both).
  bool crcMatches(std::uint64_t offset, std::uint32_t crc);
  // The CRC of the first `offset` bytes of the file (offset within the file).
  std::uint16_t prefixCrc(std::uint64_t offset);
  void reportProgress(int percent);
  // Ends the run: state noStart, every pending step dropped.
  void endRun();
  void fail(int code, const std::string& text);
  bool alive(std::uint64_t token) const { return token == token_; }
  bool linkConnected() const;
  Future<bool> write(const Bytes& frame);

  UploadState state_ = UploadState::noStart;
  int retryCount_ = 0;
  int endRetries_ = 0;
  double progressBase_ = 0;
  std::string fileName_;
  Bytes fileData_;
  SuccessCallBack success_;
  ProgressCallBack progress_;
  FailureCallBack failure_;
  std::unique_ptr<CountdownTime> startCountdown_;
  UploadLink* link_ = nullptr;
  std::uint64_t crcOffset_ = 0;  // the prefix whose CRC is crcValue_
  std::uint16_t crcValue_ = 0;

  // The token of the current attempt: raised by every new attempt, the end
  // of a run and a cancellation.
  std::uint64_t token_ = 0;

  // The data phase of the current attempt.
  struct Phase {
    std::uint64_t from = 0;      // file offset at which it began
    std::uint64_t size = 0;      // bytes it sends
    std::uint64_t payload = 0;   // bytes per data frame
    std::uint64_t groups = 0;
    std::uint64_t group = 0;     // group being sent
    std::uint64_t packet = 0;    // packet being written within the group
    int attempts = 0;            // failed attempts of that packet
    bool writesDone = false;     // every frame of the group written
    bool replied = false;        // the group's reply matched
    bool stalled = false;        // a frame failed 15 times: the group sends no more
    bool succeeded = false;      // the data phase has succeeded (the end step runs)
  } phase_;
};

}  // namespace pelko
