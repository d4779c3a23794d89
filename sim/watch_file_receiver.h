// The device side of file transfers: what the simulated watch does with the
// frames whose first byte is 0xD1 to 0xD5.
//
// A start frame (D1) opens a file: the receiver checks both sizes, drops what
// it held and answers [D1, 0, status, 0, 0]. Data frames (D2) are appended
// while their sequence byte is the one the receiver expects (group × 10 +
// packet, modulo 256, both counted from 0 since the last start or offset
// query); a frame that skips ahead marks a gap, and from then on nothing is
// kept until the next offset query or start. After the 15th packet of a group
// (or once the whole file is held) it answers the group with [D2, seq, 0,
// offset u32, crc u32]: the bytes it holds and their CRC-16/XMODEM. An offset
// query (D3) answers the same two numbers and restarts the group numbering.
// The end frame (D4) is checked against the CRC of what it holds: a complete
// file with the right CRC is accepted (status 0) and kept as the last
// received file; a wrong CRC is answered with status 11 ("Invalid Data"); an
// incomplete file leaves the end frame unanswered (the receiver still waits
// for data). D5 and anything else are ignored.
//
// Fault switches change the next replies (or data frames) they match: drop a
// reply, corrupt its CRC field, answer a status code, forget the last frame
// of a group before answering it (its offset then falls short of what was
// sent), lose a data frame on the air, or drop the link once the receiver
// holds a given number of bytes.
//
// The receiver is plain logic: it sends its replies through the sender it is
// given (the simulated watch notifies them) and asks the link dropper to end
// the link. Used on the loop's thread only; not copyable.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "logic/upload/pelko_upload_models.h"

namespace pelko::sim {

struct FileReceiverOptions {
  // A start frame announcing more is refused with status 4 ("No Memory").
  std::uint64_t maxFileSize = 64ull * 1024 * 1024;
  std::uint8_t groupSize = 15;
};

struct ReceivedFile {
  std::string name;
  std::vector<std::uint8_t> data;
};

class WatchFileReceiver {
 public:
  using Sender = std::function<bool(std::vector<std::uint8_t>)>;

  explicit WatchFileReceiver(FileReceiverOptions options = {});
  WatchFileReceiver(const WatchFileReceiver&) = delete;
  WatchFileReceiver& operator=(const WatchFileReceiver&) = delete;

  void setSender(Sender sender) { sender_ = std::move(sender); }
  void setLinkDropper(std::function<void()> dropper) { dropper_ = std::move(dropper); }
  void attach(Sender sender, std::function<void()> dropper) {
    setSender(std::move(sender));
    setLinkDropper(std::move(dropper));
  }

  // True when the packet is a file-transfer frame (first byte 0xD1 to 0xD5),
  // which it then handles; false for anything else.
  static bool isFileFrame(const std::vector<std::uint8_t>& packet);
  bool onPacket(const std::vector<std::uint8_t>& packet);

  // --- Faults (count < 0: every match from now on) ---------------------------
  // The next `count` replies to `opcode` are not sent.
  void dropReplies(FileProtocol opcode, int count = 1);
  // The next `count` replies to `opcode` carry a CRC field that is off by one.
  void corruptCrc(FileProtocol opcode, int count = 1);
  // The next `count` replies to `opcode` carry `status` (the frame is not
  // acted on otherwise: a refused start opens nothing, a refused end keeps
  // the file incomplete).
  void answerStatus(FileProtocol opcode, std::uint8_t status, int count = 1);
  // The next `count` group replies are made after the receiver forgot the
  // group's last frame: its offset falls short of what was sent, its CRC is
  // that of what it still holds.
  void forgetLastFrameOfGroup(int count = 1);
  // The data frame with this index (counted from 0 over the whole session)
  // never arrives.
  void loseDataFrame(std::uint64_t index);
  // Once the receiver holds at least `bytes` bytes of the file, it drops the
  // link (once).
  void dropLinkAt(std::uint64_t bytes);
  void clearFaults();

  // --- Observation -----------------------------------------------------------
  const std::string& fileName() const { return name_; }
  std::uint64_t announcedSize() const { return size_; }
  // The bytes of the file being received (or the last one).
  const std::vector<std::uint8_t>& heldData() const { return held_; }
  // The files accepted by an end frame, oldest first.
  const std::vector<ReceivedFile>& receivedFiles() const { return received_; }
  std::optional<ReceivedFile> lastReceivedFile() const;

  std::size_t startFrames() const { return counts_[0]; }
  std::size_t dataFrames() const { return counts_[1]; }
  std::size_t queryFrames() const { return counts_[2]; }
  std::size_t endFrames() const { return counts_[3]; }
  std::size_t repliesSent() const { return repliesSent_; }

 private:
  struct Fault {
    enum class Kind { drop, corruptCrc, status, forgetLast } kind;
    std::optional<FileProtocol> opcode;
    int remaining = 1;
    std::uint8_t status = 0;
  };

  void onStart(const std::vector<std::uint8_t>& frame);
  void onData(const std::vector<std::uint8_t>& frame);
  void onQuery();
  void onEnd(const std::vector<std::uint8_t>& frame);
  // The first matching fault of `kind` for `opcode`, used up by one.
  bool take(Fault::Kind kind, FileProtocol opcode, std::uint8_t* status = nullptr);
  std::optional<std::uint8_t> statusFault(FileProtocol opcode);
  void reply(FileProtocol opcode, std::uint8_t seq, std::uint8_t status, bool withState);
  void restartGroups();

  FileReceiverOptions options_;
  Sender sender_;
  std::function<void()> dropper_;
  std::vector<Fault> faults_;
  std::vector<std::uint64_t> lostFrames_;
  std::optional<std::uint64_t> dropLinkAt_;

  bool open_ = false;
  bool completed_ = false;  // the end frame accepted the file
  std::string name_;
  std::uint64_t size_ = 0;
  std::vector<std::uint8_t> held_;
  std::uint16_t heldCrc_ = 0;  // CRC of held_, kept as it grows
  std::uint64_t group_ = 0;
  std::uint64_t packet_ = 0;
  bool gap_ = false;
  std::uint64_t dataIndex_ = 0;
  std::vector<ReceivedFile> received_;
  std::size_t counts_[4] = {0, 0, 0, 0};
  std::size_t repliesSent_ = 0;
};

}  // namespace pelko::sim
