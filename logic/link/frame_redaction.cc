#include "logic/link/frame_redaction.h"

#include <charconv>

#include "logic/link/blue_tool.h"
#include "logic/link/head_model.h"

namespace pelko {

namespace {

constexpr std::uint8_t kPlain = 1;
constexpr std::uint8_t kBinding = 2;

bool isFirstPiece(std::uint8_t type) {
  return type != 0xC2 && type != 0xC3 && type != 0xCC && type != 0xCD;
}

bool namesBinding(std::span<const std::uint8_t> n) {
  if (n.size() < 6) return true;
  const auto coding = BlueTool::cmdIdToCoding(CmdId::binding);  // [sub-id, id]
  return n[5] == coding[1];
}

}  // namespace

bool FrameRedaction::observe(std::span<const std::uint8_t> n) {
  if (n.size() < 2) return !n.empty();
  const std::size_t key = n[1] & 0x7F;
  if (isFirstPiece(n[0])) {
    keys_[key] = namesBinding(n) ? kBinding : kPlain;
    return keys_[key] == kBinding;
  }
  return keys_[key] != kPlain;
}

std::string FrameRedaction::decimalLogText(std::span<const std::uint8_t> frame, bool redactPayload) {
  std::string out;
  // At most three digits and ", " per byte, the brackets around.
  out.reserve(frame.size() * 5 + 2);
  out += '[';
  char digits[4];
  for (std::size_t i = 0; i < frame.size(); ++i) {
    if (i) out.append(", ", 2);
    if (redactPayload && i >= HeadModel::kSize) {
      out.append("**", 2);
    } else {
      const auto r = std::to_chars(digits, digits + sizeof digits, frame[i]);
      out.append(digits, r.ptr);
    }
  }
  out += ']';
  return out;
}

}  // namespace pelko
