/*
 * Sends one file at a time to the watch: a start frame, groups of data frames that are each
 * acknowledged with an offset and a CRC, then an end frame with the CRC of the whole file.
 * Replies, time-outs and write results drive the steps, and each carries the token of its attempt;
 * raising token_ makes the older ones drop out. After a time-out or a failed group in the data
 * phase, the run asks the watch how much it holds and continues from there. The state, the retry
 * counters and the phase_ record are shared by all steps.
 */
#include "logic/upload/pelko_upload.h"

#include <algorithm>
#include <span>
#include <utility>

#include "logic/link/blue_tool.h"
#include "logic/link/frame_log_text.h"
#include "logic/link/link_globals.h"
#include "logic/tools/pelko_logs.h"
#include "logic/upload/pelko_crc.h"
#include "logic/upload/pelko_up_code.h"
#include "logic/upload/pelko_upload_models.h"
#include "logic/upload/pelko_upload_notice.h"
#include "logic/upload/upload_layout.h"
#include "logic/upload/upload_link_binding.h"
#include "platform/console.h"
#include "platform/runtime.h"

namespace pelko {

namespace {

// "[195, 49, 0, 0]": a checksum as its four little-endian bytes.
std::string crcText(std::uint64_t value) {
  std::string text = "[";
  const Bytes bytes = BlueTool::int4ToList(value);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) text += ", ";
    text += std::to_string(bytes[i]);
  }
  return text + "]";
}

void console(const std::string& line) { Runtime::current().console().print(line); }

}  // namespace

// The switch has no default, so a value outside the three enumerators reaches the last line and
// reads as noStart.
std::string toString(UploadState state) {
  switch (state) {
    case UploadState::noStart: return "UploadState.noStart";
    case UploadState::uploading: return "UploadState.uploading";
    case UploadState::stop: return "UploadState.stop";
  }
  return "UploadState.noStart";
}

PelkoUpload& PelkoUpload::_getInstance() { return Runtime::current().instance<PelkoUpload>(); }

PelkoUpload::PelkoUpload() : startCountdown_(std::make_unique<CountdownTime>(kStartDelaySeconds)) {
  PelkoUploadNotice::instance();  // from now on the link routes the replies to it
}

PelkoUpload::~PelkoUpload() = default;

// A link set in link_ takes precedence over the default one; having neither counts as not
// connected.
bool PelkoUpload::linkConnected() const {
  UploadLink* link = link_ ? link_ : defaultUploadLink();
  return link && link->isWatchConnected();
}

Future<bool> PelkoUpload::write(const Bytes& frame) {
  UploadLink* link = link_ ? link_ : defaultUploadLink();
  // Without a link the write completes as failed, so the data phase handles it like any other
  // failed write.
  if (!link) return Future<bool>::ready(false);
  return link->writeFrame(frame);
}

// --- 1. Starting a transfer ----------------------------------------------------

void PelkoUpload::upLoadFile(FailureCallBack failure, Bytes data, std::string name, ProgressCallBack progress,
                             SuccessCallBack success) {
  // Both refusals call the failure callback that was passed in, not failure_, so a transfer in
  // progress keeps its own callbacks and data.
  if (!linkConnected()) {
    PelkoLog::info("上传文件失败 ,蓝牙未连接");
    if (failure) failure(PelkoUpCode::kNotConnected, PelkoUpCode::codeInfo(PelkoUpCode::kNotConnected));
    return;
  }
  if (state_ == UploadState::uploading) {
    PelkoLog::info("错误：当前上传文件" + name + " ，上个文件" + fileName_ + " 还未结束");
    if (failure) failure(PelkoUpCode::kUploading, PelkoUpCode::codeInfo(PelkoUpCode::kUploading));
    return;
  }
  PelkoLog::info("上传的文件名称：" + name);
  state_ = UploadState::noStart;
  retryCount_ = 0;
  endRetries_ = 0;
  progressBase_ = 0;
  fileName_ = std::move(name);
  fileData_ = std::move(data);
  // The cached prefix checksum belongs to the previous file's bytes and has to be reset together
  // with fileData_; otherwise prefixCrc would continue from the old file.
  crcOffset_ = 0;
  crcValue_ = 0;
  failure_ = std::move(failure);
  progress_ = std::move(progress);
  success_ = std::move(success);
  _upLoadFile();
}

// --- 2. The next attempt ------------------------------------------------------------

void PelkoUpload::_upLoadFile() {
  // A new token for every attempt cuts off replies, timers and scheduled writes left from the one
  // before.
  const std::uint64_t token = ++token_;
  phase_ = Phase{};
  // stop marks an attempt that resumes: it queries the watch's position. With noStart the start
  // frame is sent again and the data begins at 0.
  if (state_ == UploadState::stop) {
    PelkoLog::info("继续上传");
    state_ = UploadState::uploading;
    queryPosition(token);
    return;
  }
  startUpFile(token);
}

// --- 3./4. The start ------------------------------------------------------------------

void PelkoUpload::startUpFile(std::uint64_t token) {
  PelkoLog::info("开始上传");
  reportProgress(0);
  if (!alive(token)) return;  // the progress callback cancelled the run
  state_ = UploadState::uploading;
  // A start still waiting from an earlier attempt is cancelled before its countdown is replaced.
  startCountdown_->cancelTimer();
  startCountdown_ = std::make_unique<CountdownTime>(kStartDelaySeconds);
  startCountdown_->start([this, token] {
    if (!alive(token)) return;
    PelkoRequestModel request;
    request.fileSize = static_cast<std::uint32_t>(fileData_.size());
    request.fileSize2 = request.fileSize;
    request.groupSize = kGroupSize;
    request.fileName = fileName_;
    const Bytes frame = request.modelToUint8List();
    PelkoLog::info(frameLogText(frame));
    // The handlers are registered before the frame is written, so a quick reply finds them in
    // place.
    PelkoUploadNotice::instance().setCallBack(
        FileProtocol::start, [this, token](const Bytes& reply, int) { onStartReply(token, reply); },
        [this, token] { onStartTimeout(token); });
    // The write's result is not looked at; if the frame does not get out, the reply time-out
    // decides.
    write(frame);
  });
}

void PelkoUpload::onStartReply(std::uint64_t token, const Bytes& frame) {
  if (!alive(token)) return;
  const PelkoReplyModel reply = PelkoReplyModel::uint8ListToModel(frame);
  if (reply.status != 0) {
    PelkoLog::info("开始帧失败");
    // A status other than 0 ends the run at once with the watch's own code; only a missing reply
    // is retried.
    fail(reply.status, PelkoUpCode::codeInfo(reply.status));
    return;
  }
  PelkoLog::info("开始成功之后执行下一步");
  middleUpFile(token, 0);
}

void PelkoUpload::onStartTimeout(std::uint64_t token) {
  if (!alive(token)) return;
  // retryCount_ is shared by the start, the query and the data phase and goes back to 0 on
  // progress, so the limit applies to failures in a row.
  if (retryCount_ < kRetryLimit) {
    ++retryCount_;
    state_ = UploadState::noStart;
    _upLoadFile();
    return;
  }
  PelkoLog::info(std::string(PelkoUpCode::kResponseTimeoutText));
  fail(PelkoUpCode::kNotConnected, std::string(PelkoUpCode::kResponseTimeoutText));
}

// --- 5. The resumption ------------------------------------------------------------------

void PelkoUpload::queryPosition(std::uint64_t token) {
  PelkoUploadNotice::instance().setCallBack(
      FileProtocol::queryIndex, [this, token](const Bytes& reply, int) { onQueryReply(token, reply); },
      [this, token] { onQueryTimeout(token); });
  write(PelkoUploadHead{FileProtocol::queryIndex, 0}.modelToUint8List());
}

std::uint16_t PelkoUpload::prefixCrc(std::uint64_t offset) {
  // Group replies report growing offsets: continue from the last prefix
  // instead of running over the whole file again for every group.
  if (offset < crcOffset_) {
    // A CRC cannot be taken back to a shorter prefix, so a smaller offset starts again from the
    // first byte.
    crcOffset_ = 0;
    crcValue_ = 0;
  }
  // Needs offset to be within the file, as subspan does not check it. Going from 1024 to 4096
  // reads only bytes 1024 to 4095.
  const auto bytes = std::span(fileData_).subspan(static_cast<std::size_t>(crcOffset_),
                                                   static_cast<std::size_t>(offset - crcOffset_));
  crcValue_ = crc16Xmodem(bytes, crcValue_);
  crcOffset_ = offset;
  return crcValue_;
}

bool PelkoUpload::crcMatches(std::uint64_t offset, std::uint32_t crc) {
  const bool inFile = offset <= fileData_.size();
  // An offset past the file skips prefixCrc and logs 0 as the local value; the result is still
  // false, even for a reply whose crc is 0.
  const std::uint16_t local = inFile ? prefixCrc(offset) : 0;
  PelkoLog::info("本地计算校验码" + crcText(local));
  PelkoLog::info("回复的校验码" + crcText(crc));
  PelkoLog::info("开始校验");
  return inFile && crc == local;
}

void PelkoUpload::onQueryReply(std::uint64_t token, const Bytes& frame) {
  if (!alive(token)) return;
  const PelkoReplyModel reply = PelkoReplyModel::uint8ListToModel(frame);
  // A refused query or a mismatched checksum ends the run without another attempt, unlike a
  // time-out.
  if (reply.status != 0) {
    PelkoLog::info(PelkoUpCode::codeInfo(reply.status));
    resumptionFailed();
    return;
  }
  if (!crcMatches(reply.offset, reply.crc)) {
    state_ = UploadState::noStart;
    PelkoLog::info("校验失败");
    resumptionFailed();
    return;
  }
  PelkoLog::info("校验成功");
  progressBase_ = UploadLayout::progressBase(reply.offset, fileData_.size());
  // Offset 0 with crc 0 also matches, as the empty prefix has checksum 0; the whole file is then
  // sent again.
  middleUpFile(token, reply.offset);
}

void PelkoUpload::onQueryTimeout(std::uint64_t token) {
  if (!alive(token)) return;
  PelkoLog::info("上传文件响应超时");
  if (retryCount_ < kRetryLimit) {
    ++retryCount_;
    // _upLoadFile has already moved the state to uploading, so it must be set back to stop for the
    // next attempt to query again instead of sending a new start frame.
    state_ = UploadState::stop;
    _upLoadFile();
    return;
  }
  resumptionFailed();
}

void PelkoUpload::resumptionFailed() {
  PelkoLog::info("查询偏移量失败");
  fail(PelkoUpCode::kNotConnected, std::string(PelkoUpCode::kResponseTimeoutText));
}

// --- 6. The data phase ----------------------------------------------------------------------

void PelkoUpload::middleUpFile(std::uint64_t token, std::uint64_t from) {
  from = std::min<std::uint64_t>(from, fileData_.size());
  const std::int64_t payload = payloadSize();
  console(std::to_string(payload));
  // Groups and packets are counted from the phase's own start, so a resumed phase begins again at
  // group 0.
  phase_ = Phase{};
  phase_.from = from;
  phase_.size = fileData_.size() - from;
  phase_.payload = payload > 0 ? static_cast<std::uint64_t>(payload) : 0;
  const auto frames = UploadLayout::frameCount(phase_.size, phase_.payload);
  phase_.groups = frames ? UploadLayout::groupCount(*frames) : 0;
  PelkoLog::info("包的大小" + std::to_string(phase_.size));
  PelkoLog::info("总共要发多少包" + std::to_string(phase_.groups));
  // Nothing is left to send, either because the file is empty or because the watch already holds
  // it all. This is tested before the payload size, which is not needed here.
  if (phase_.size == 0) {
    dataPhaseSucceeded(token);
    return;
  }
  if (!frames) {  // no payload size: nothing can be sent
    dataPhaseFailed(token);
    return;
  }
  sendGroup(token, 0);
}

void PelkoUpload::sendGroup(std::uint64_t token, std::uint64_t group) {
  PelkoLog::info("第" + std::to_string(group + 1) + "个size包");
  phase_.group = group;
  phase_.packet = 0;
  phase_.attempts = 0;
  // The next group needs both flags: all frames written and a matching reply. They may come in
  // either order, and whichever is second starts it.
  phase_.writesDone = false;
  phase_.replied = false;
  phase_.stalled = false;
  PelkoUploadNotice::instance().setCallBack(
      FileProtocol::middle, [this, token, group](const Bytes& reply, int) { onGroupReply(token, group, reply); },
      [this, token] { onGroupTimeout(token); });
  writeFrame(token);
}

void PelkoUpload::writeFrame(std::uint64_t token) {
  if (!alive(token) || phase_.succeeded) return;
  // A lost connection counts as a failed write, so it goes through the same pauses and attempt
  // limit.
  if (!linkConnected()) {
    onFrameWritten(token, false);
    return;
  }
  const auto rest = std::span(fileData_).subspan(static_cast<std::size_t>(phase_.from));
  const auto data = UploadLayout::frameData(rest, phase_.group, phase_.packet, phase_.payload);
  PelkoRequestMiddleModel frame;
  frame.head = PelkoUploadHead{FileProtocol::middle, PelkoRequestMiddleModel::sequenceOf(phase_.group, phase_.packet)};
  frame.data.assign(data.begin(), data.end());
  // Only one frame is under way at a time; the next is written after this one has succeeded.
  write(frame.modelToUint8List()).then([this, token](const bool& ok) { onFrameWritten(token, ok); });
}

void PelkoUpload::onFrameWritten(std::uint64_t token, bool ok) {
  if (!alive(token) || phase_.succeeded) return;
  if (!ok) {
    // Counts failures in a row for the same frame. The packet index has not moved, so the
    // scheduled call writes that frame again.
    if (++phase_.attempts >= kWriteAttempts) {
      phase_.stalled = true;  // the group now waits for its reply or its time-out
      // A reply that already matched proves the watch holds the whole group.
      if (phase_.replied) sendGroup(token, phase_.group + 1);
      return;
    }
    Runtime::current().loop().schedule(kWritePause, [this, token] { writeFrame(token); });
    return;
  }
  phase_.attempts = 0;
  const std::uint64_t index = phase_.group * kGroupSize + phase_.packet;
  // With a payload of 200 and 900 bytes to send, index 3 reaches 800 and index 4 reaches 1000, so
  // index 4 is the last. The end step then follows without waiting for this group's reply.
  if ((index + 1) * phase_.payload >= phase_.size) {  // the phase's last frame
    dataPhaseSucceeded(token);
    return;
  }
  if (phase_.packet + 1 >= static_cast<std::uint64_t>(kGroupSize)) {
    phase_.writesDone = true;
    if (phase_.replied) sendGroup(token, phase_.group + 1);
    return;
  }
  ++phase_.packet;
  writeFrame(token);
}

void PelkoUpload::onGroupReply(std::uint64_t token, std::uint64_t group, const Bytes& frame) {
  if (!alive(token)) return;
  const PelkoReplyModel reply = PelkoReplyModel::uint8ListToModel(frame);
  // Every byte the group carried must be held: a shorter offset with a
  // matching CRC still means frames were lost.
  const std::uint64_t sent =
      phase_.from + std::min<std::uint64_t>(phase_.size, (group + 1) * kGroupSize * phase_.payload);
  if (reply.status != 0) {
    // Once the data phase has succeeded its token remains valid, so a late group reply can still
    // arrive here; its failure no longer matters.
    if (phase_.succeeded) return;
    PelkoLog::info("发送帧失败");
    dataPhaseFailed(token);
    return;
  }
  // For example, a group that ends 1600 bytes into a phase begun at 1000 needs an offset of at
  // least 2600.
  const bool matched = crcMatches(reply.offset, reply.crc) && reply.offset >= sent;
  if (!matched) {
    if (phase_.succeeded) return;  // the end step alone decides now
    PelkoLog::info("crc校验失败，查询接收的偏移量");
    dataPhaseFailed(token);
    return;
  }
  retryCount_ = 0;
  const int percent = UploadLayout::progressPercent(progressBase_, group, phase_.groups);
  PelkoLog::info("上传文件进度" + std::to_string(percent));
  reportProgress(percent);
  // The progress callback may have cancelled the run, so the token is checked again before going
  // on.
  if (!alive(token) || phase_.succeeded) return;
  // The watch already holds the whole file, so the phase ends here even if write results are still
  // outstanding.
  if (reply.offset == fileData_.size()) {
    PelkoLog::info("数据发送完成");
    dataPhaseSucceeded(token);
    return;
  }
  phase_.replied = true;
  if (phase_.writesDone) sendGroup(token, group + 1);
}

void PelkoUpload::onGroupTimeout(std::uint64_t token) {
  if (!alive(token) || phase_.succeeded) return;
  PelkoLog::info(std::string(PelkoUpCode::kResponseTimeoutText));
  dataPhaseFailed(token);
}

void PelkoUpload::dataPhaseSucceeded(std::uint64_t token) {
  // The last frame's write and a reply with the full offset can both lead here; the first one
  // wins, so the end frame is sent once.
  if (phase_.succeeded) return;
  phase_.succeeded = true;
  retryCount_ = 0;
  // Stops the wait for the last group's reply before the end step registers its own handlers.
  PelkoUploadNotice::instance().stopCountdown();
  endUpFile(token);
}

void PelkoUpload::dataPhaseFailed(std::uint64_t token) {
  if (!alive(token) || phase_.succeeded) return;
  ++token_;  // the phase's remaining frames are not sent
  if (retryCount_ < kRetryLimit) {
    PelkoLog::info("中间请求失败");
    ++retryCount_;
    // The retry resumes from the position the watch reports, so bytes it holds are not sent again.
    state_ = UploadState::stop;
    _upLoadFile();
    return;
  }
  retryCount_ = 0;
  PelkoLog::info(std::string(PelkoUpCode::kAbortedText));
  fail(PelkoUpCode::kEnd, std::string(PelkoUpCode::kAbortedText));
}

// --- 8. The end -------------------------------------------------------------------------------

void PelkoUpload::endUpFile(std::uint64_t token) {
  PelkoLog::info("结束包开始发送");
  PelkoRequestEndModel request;
  // The running CRC of the acknowledged prefix goes on to the end of the
  // file: the bytes already checked are not read again.
  request.crc = prefixCrc(fileData_.size());
  const Bytes frame = request.modelToUint8List();
  PelkoLog::info(frameLogText(frame));
  PelkoUploadNotice::instance().setCallBack(
      FileProtocol::end, [this, token](const Bytes& reply, int) { onEndReply(token, reply); },
      [this, token] { onEndTimeout(token); });
  write(frame);
}

void PelkoUpload::onEndReply(std::uint64_t token, const Bytes& frame) {
  if (!alive(token)) return;
  const PelkoReplyModel reply = PelkoReplyModel::uint8ListToModel(frame);
  retryCount_ = 0;
  console("结束帧回复");
  if (reply.status != 0) {
    PelkoLog::info("结束帧失败");
    fail(reply.status, PelkoUpCode::codeInfo(reply.status));
    return;
  }
  PelkoLog::info("上传成功的文件：" + fileName_);
  // Copied and called last: the callback may start another upload, which replaces success_ and
  // needs the state back at noStart.
  SuccessCallBack success = success_;
  endRun();
  if (success) success();
}

void PelkoUpload::onEndTimeout(std::uint64_t token) {
  if (!alive(token)) return;
  PelkoLog::info("结束帧请求失败");
  // The end step has its own counter because resuming at the end of the file passes through
  // dataPhaseSucceeded, which resets retryCount_; with that counter alone the end could be retried
  // forever.
  if (++endRetries_ > kEndRetryLimit) {
    PelkoLog::info(std::string(PelkoUpCode::kEndTimeoutText));
    retryCount_ = 0;
    fail(PelkoUpCode::kEnd, std::string(PelkoUpCode::kEndTimeoutText));
    return;
  }
  ++retryCount_;
  // Another end attempt goes through the position query first, so bytes the watch turns out to
  // lack are sent before the end frame.
  state_ = UploadState::stop;
  _upLoadFile();
}

// --- 10. Cancelling ------------------------------------------------------------------------------

void PelkoUpload::cancelUp() {
  PelkoLog::info("取消上传");
  state_ = UploadState::noStart;
  ++token_;
  startCountdown_->cancelTimer();
  PelkoUploadNotice& notice = PelkoUploadNotice::instance();
  notice.dropCountdown();
  notice.clearCallBacks();
}

// --- Helpers ----------------------------------------------------------------------------------------

void PelkoUpload::reportProgress(int percent) {
  // The copy keeps the function alive while it runs, even if it starts a new upload that assigns
  // progress_.
  ProgressCallBack progress = progress_;
  if (progress) progress(percent);
}

void PelkoUpload::endRun() {
  state_ = UploadState::noStart;
  ++token_;
  startCountdown_->cancelTimer();
}

void PelkoUpload::fail(int code, const std::string& text) {
  FailureCallBack failure = failure_;
  // The run is closed before the callback, so the callback may call upLoadFile without being
  // refused as still uploading.
  endRun();
  if (failure) failure(code, text);
}

}  // namespace pelko
