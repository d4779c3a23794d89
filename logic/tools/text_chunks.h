// A long text handed on in chunks while it is being written.
//
// A writer appends to buffer() and calls spill() wherever a piece may end;
// spill() hands the buffer's content to the owner (take()) once it holds at
// least pieceSize() bytes, and the buffer starts empty again. The owner
// takes what is left after the writer returns. So a text of any length is
// never held whole: at most one piece plus what the writer appends between
// two spills. Not thread-safe; one writer at a time.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace pelko {

class TextChunks {
 public:
  explicit TextChunks(std::size_t pieceSize) : pieceSize_(pieceSize) {}
  virtual ~TextChunks() = default;
  TextChunks(const TextChunks&) = delete;
  TextChunks& operator=(const TextChunks&) = delete;

  std::string& buffer() { return buffer_; }
  std::size_t pieceSize() const { return pieceSize_; }
  void spill() {
    if (buffer_.size() >= pieceSize_) handOn();
  }
  // Hands on whatever the buffer holds.
  void handOn() {
    if (buffer_.empty()) return;
    take(buffer_);
    buffer_.clear();
  }

 protected:
  // Receives the next piece of the text.
  virtual void take(const std::string& piece) = 0;

 private:
  std::size_t pieceSize_;
  std::string buffer_;
};

// Writes a whole text through `pieces`, in order, spilling where it may.
using TextProducer = std::function<void(TextChunks& pieces)>;

}  // namespace pelko
