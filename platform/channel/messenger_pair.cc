#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "platform/channel/binary_messenger.h"

namespace pelko::channel {

namespace {

void stderrDiagnostics(std::string_view line) {
  std::fprintf(stderr, "pelko channel: %.*s\n", static_cast<int>(line.size()), line.data());
}

}  // namespace

class MessengerPair::End final : public BinaryMessenger, public std::enable_shared_from_this<End> {
 public:
  End(PostFunction post, Diagnostics diagnostics)
      : post_(std::move(post)), diagnostics_(diagnostics ? std::move(diagnostics) : stderrDiagnostics) {}

  void setPeer(const std::shared_ptr<End>& peer) { peer_ = peer; }
  // alive_ is cleared first, so replies dropped from here on post nothing to this end. The maps
  // are swapped into locals and destroyed after the lock is released, because destructors of
  // captured objects may call back into this end and mutex_ is not recursive.
  void close() {
    alive_.store(false);
    std::unordered_map<std::uint64_t, Reply> pending;
    std::unordered_map<std::string, std::shared_ptr<MessageHandler>> handlers;
    {
      std::lock_guard lock(mutex_);
      pending.swap(pending_);
      handlers.swap(handlers_);
    }
  }

  void send(const std::string& channel, std::vector<std::uint8_t> message, Reply onReply) override {
    std::shared_ptr<End> peer = peer_.lock();
    if (!peer || !alive_.load(std::memory_order_relaxed)) {
      diagnostic("a message on \"" + channel + "\" after the messenger closed was dropped");
      return;
    }
    std::uint64_t id = 0;
    // Filed before the post below, since the peer may answer on another thread before send()
    // returns. Ids start at 1, which leaves 0 to mean that no reply is wanted.
    if (onReply) {
      std::lock_guard lock(mutex_);
      id = ++nextId_;
      pending_.emplace(id, std::move(onReply));
    }
    std::shared_ptr<End> self = id ? shared_from_this() : nullptr;
    peer->post_([peer, self = std::move(self), channel, message = std::move(message), id]() mutable {
      peer->deliver(channel, std::move(message), std::move(self), id);
    });
  }

  void setMessageHandler(const std::string& channel, MessageHandler handler) override {
    std::lock_guard lock(mutex_);
    if (handler) {
      handlers_[channel] = std::make_shared<MessageHandler>(std::move(handler));
    } else {
      handlers_.erase(channel);
    }
  }

  void diagnostic(std::string_view line) override { diagnostics_(line); }

  MessengerStats stats() const {
    std::lock_guard lock(mutex_);
    return MessengerStats{handlers_.size(), pending_.size()};
  }

 private:
  // The reply side of one send that wants its reply: completes once, and
  // completes empty when it is dropped without an answer.
  class ReplyState {
   public:
    ReplyState(std::shared_ptr<End> sender, std::uint64_t id) : sender_(std::move(sender)), id_(id) {}
    // Runs when the last copy of the Reply is gone, because copies share one state. The exchange
    // keeps an already completed state from posting again.
    ~ReplyState() {
      if (!done_.exchange(true)) sender_->postReply(id_, {});
    }
    void complete(std::vector<std::uint8_t> bytes) {
      if (done_.exchange(true)) {
        sender_->diagnostic("a reply was sent twice; the second was ignored");
        return;
      }
      sender_->postReply(id_, std::move(bytes));
    }

   private:
    std::shared_ptr<End> sender_;
    std::uint64_t id_;
    std::atomic<bool> done_{false};
  };

  void deliver(const std::string& channel, std::vector<std::uint8_t> message,
               std::shared_ptr<End> sender, std::uint64_t id) {
    if (!alive_.load()) return;
    std::shared_ptr<MessageHandler> handler;
    {
      std::lock_guard lock(mutex_);
      auto it = handlers_.find(channel);
      if (it != handlers_.end()) handler = it->second;
    }
    Reply reply;
    if (id) {
      auto state = std::make_shared<ReplyState>(std::move(sender), id);
      reply = [state = std::move(state)](std::vector<std::uint8_t> bytes) {
        state->complete(std::move(bytes));
      };
    } else {
      reply = [](std::vector<std::uint8_t>) {};
    }
    if (!handler) {
      // The end closed meanwhile: its handlers went with it, on purpose.
      if (!alive_.load()) return;
      diagnostic("no handler for channel \"" + channel + "\"; answered not implemented");
      reply({});
      return;
    }
    try {
      (*handler)(std::move(message), std::move(reply));
    } catch (const std::exception& e) {
      diagnostic("the handler of \"" + channel + "\" failed: " + e.what());
    } catch (...) {
      diagnostic("the handler of \"" + channel + "\" failed");
    }
  }

  // Called on the end that sent the message, from whichever thread answered; its own post_ brings
  // the callback back to its side.
  void postReply(std::uint64_t id, std::vector<std::uint8_t> bytes) {
    if (!alive_.load()) return;
    post_([self = shared_from_this(), id, bytes = std::move(bytes)]() mutable {
      self->resolve(id, std::move(bytes));
    });
  }

  void resolve(std::uint64_t id, std::vector<std::uint8_t> bytes) {
    Reply onReply;
    {
      // The entry leaves the map before the callback runs, so the callback may send again without
      // meeting the lock. A missing id was cleared by close().
      std::lock_guard lock(mutex_);
      auto it = pending_.find(id);
      if (it == pending_.end()) return;
      onReply = std::move(it->second);
      pending_.erase(it);
    }
    if (!alive_.load()) return;
    try {
      onReply(std::move(bytes));
    } catch (const std::exception& e) {
      diagnostic(std::string("a reply callback failed: ") + e.what());
    } catch (...) {
      diagnostic("a reply callback failed");
    }
  }

  PostFunction post_;
  Diagnostics diagnostics_;
  // Weak, because two ends holding each other strongly would never be freed.
  std::weak_ptr<End> peer_;
  std::atomic<bool> alive_{true};
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<MessageHandler>> handlers_;
  std::unordered_map<std::uint64_t, Reply> pending_;
  std::uint64_t nextId_ = 0;
};

MessengerPair::MessengerPair(PostFunction firstPost, PostFunction secondPost,
                             Diagnostics firstDiagnostics, Diagnostics secondDiagnostics)
    : first_(std::make_shared<End>(std::move(firstPost), std::move(firstDiagnostics))),
      second_(std::make_shared<End>(std::move(secondPost), std::move(secondDiagnostics))) {
  first_->setPeer(second_);
  second_->setPeer(first_);
}

MessengerPair::~MessengerPair() {
  first_->close();
  second_->close();
}

BinaryMessenger& MessengerPair::first() { return *first_; }
BinaryMessenger& MessengerPair::second() { return *second_; }
MessengerStats MessengerPair::firstStats() const { return first_->stats(); }
MessengerStats MessengerPair::secondStats() const { return second_->stats(); }

}  // namespace pelko::channel
