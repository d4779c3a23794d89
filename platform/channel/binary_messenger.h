// The binary messenger: named channels of byte messages between the two sides
// of an engine (the platform side and the engine side, which runs the logic).
//
// A BinaryMessenger is one end. Each end belongs to one side and delivers on
// that side's executor (a post function: an event loop, the host's platform
// thread, ...). Every message crosses as bytes, by copy: the sender's buffer is
// moved into the delivery task, nothing is shared with the sender afterwards.
// A message is delivered as a later task of the receiving side, never inline,
// and the messages one side sends arrive in the order it sent them.
//
// send() with a reply callback: the other side's handler gets a Reply to call
// once; the reply crosses back as a later task of the sender's side and
// `onReply` is called there, once. A Reply that the handler drops without
// calling it sends an empty reply (so no pending entry is ever left behind);
// a second call of a Reply is ignored. send() without a reply callback keeps
// no state on either side: the handler's Reply does nothing.
//
// A message for a channel without a handler is reported to the end's
// diagnostics and answered with an empty reply (which the method channel reads
// as "not implemented"). Channel names are compared exactly.
//
// send() and setMessageHandler() are thread-safe; handlers and reply callbacks
// run on the end's own side only. Handlers are moved or copied out before
// they run, so a handler may replace or remove itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pelko::channel {

// How a side runs work: posts `task` to run later on that side, in order.
using PostFunction = std::function<void(std::function<void()> task)>;
// Where an end reports what went wrong (a call without handler, a second
// completion, an undecodable message). Never the Parts' console.
using Diagnostics = std::function<void(std::string_view line)>;

class BinaryMessenger {
 public:
  using Reply = std::function<void(std::vector<std::uint8_t> reply)>;
  using MessageHandler = std::function<void(std::vector<std::uint8_t> message, Reply reply)>;

  virtual ~BinaryMessenger() = default;

  virtual void send(const std::string& channel, std::vector<std::uint8_t> message,
                    Reply onReply = nullptr) = 0;
  // Installs the handler of `channel`; null removes it.
  virtual void setMessageHandler(const std::string& channel, MessageHandler handler) = 0;
  // Reports a diagnostic line of this end (the channel layer uses it too).
  virtual void diagnostic(std::string_view line) = 0;
};

// What an end holds, for tests of its memory use.
struct MessengerStats {
  std::size_t handlers = 0;        // channels with a handler on this end
  std::size_t pendingReplies = 0;  // sends of this end still waiting for their reply
};

// The two ends of one messenger. `firstPost` runs the first end's deliveries
// (messages to it, replies to its sends), `secondPost` the second's. The ends
// live as long as the pair; deliveries already posted when the pair goes away
// still run and do nothing.
class MessengerPair {
 public:
  MessengerPair(PostFunction firstPost, PostFunction secondPost, Diagnostics firstDiagnostics = {},
                Diagnostics secondDiagnostics = {});
  ~MessengerPair();
  MessengerPair(const MessengerPair&) = delete;
  MessengerPair& operator=(const MessengerPair&) = delete;

  BinaryMessenger& first();
  BinaryMessenger& second();
  MessengerStats firstStats() const;
  MessengerStats secondStats() const;

 private:
  class End;
  std::shared_ptr<End> first_;
  std::shared_ptr<End> second_;
};

}  // namespace pelko::channel
