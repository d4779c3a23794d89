// The three device requests of the health sync and the decoding of their
// answers.
//
// SyncCommand has no state; the engine's one instance is syncCommand()
// (created on first use through _initSyncProtocol). Each request builds a
// head with its command id, has the transport frame the request message,
// registers its reply handling with the reply dispatcher under the head's
// command id and sequence number, and then queues the frames. None resends.
//
//   getHealthType  health 14/0, INQUIRE, no item; 20-second reply wait.
//                  success: the inquire answer. failure: "数据错误" when the
//                  answer holds no decodable inquire answer, "超时" on time-out.
//   getHealthSize  health 14/0, SET, one item per kind (offset 0); 20-second
//                  wait. success: the total size. failure: the result code's
//                  text, "错误" for an error code other than 0, "数据错误" for
//                  an answer without a decodable set answer, "超时".
//   syncHealth     healthSync 14/1, START_SYNC or END_SYNC for one kind,
//                  offset 0; registered without a reply wait (the sync's own
//                  countdown guards it). The registration is keyed by the
//                  command id and stays until the next syncHealth replaces
//                  it. success: the decoded data frame (HealthSyncFrame).
//                  failure: the result code's text. A frame that cannot be
//                  decoded is logged and dropped (the sync's countdown ends
//                  it).
// Every answer is decoded by the frame parser (parsingData), which also writes
// its text form to the day log.
//
// Callbacks run on the loop's thread, from inside the reply dispatcher's
// handling of a frame or from a countdown; they may start new requests.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "logic/link/head_model.h"
#include "logic/model/health_data_models.h"
#include "proto/health.pb.h"
#include "proto/healthhead.pb.h"

namespace pelko {

class Runtime;

// A decoded health-sync frame: its head, the kind of its records and the
// records; both absent when the frame holds none (a record stream shorter
// than 11 bytes, a kind without a record parser, an end answer). The model
// is shared with the day-log lines that write its text form.
struct HealthSyncFrame {
  HeadModel head;
  std::optional<std::int64_t> syncType;
  std::shared_ptr<const HealthDataModel> model;
};

// The abstract side of the sync requests; it holds no code of its own.
class PelkoSyncProtocol {
 public:
  virtual ~PelkoSyncProtocol() = default;
};

class SyncCommand final : public PelkoSyncProtocol {
 public:
  using InquireReply = pb::health::protocol_health_get_data_size_inquire_reply;
  using FailureCallBack = std::function<void(const std::string& text)>;

  static constexpr int kReplyWaitSeconds = 20;

  void getHealthType(std::function<void(const InquireReply&)> success, FailureCallBack failure);
  void getHealthSize(std::function<void(std::int64_t totalSize)> success, FailureCallBack failure,
                     const std::vector<pb::healthhead::sync_type>& kinds);
  void syncHealth(std::function<void(const HealthSyncFrame&)> success, FailureCallBack failure,
                  pb::healthhead::sync_operate operate, pb::healthhead::sync_type kind);

  SyncCommand(const SyncCommand&) = delete;
  SyncCommand& operator=(const SyncCommand&) = delete;

 private:
  friend class Runtime;
  SyncCommand() = default;
};

// The engine's SyncCommand.
SyncCommand& _initSyncProtocol();
inline SyncCommand& syncCommand() { return _initSyncProtocol(); }

// The kinds to fetch: one per true support flag, in sync-type order.
struct SyncTool {
  static std::vector<pb::healthhead::sync_type> getSyncType(const SyncCommand::InquireReply& reply);
};

}  // namespace pelko
