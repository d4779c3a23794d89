// How frames and schema messages appear in log lines.
//
// A frame is written as its bytes in two-digit lower-case hexadecimal between
// square brackets ("[c1, 01, 0a]"), a list of frames as such lists in square
// brackets. Binding frames carry the device's authorisation and pairing codes,
// which must never reach a log in any form: their payload bytes are written
// as "**" (the head stays readable). A message's text form is its one-line
// debug text, with every competentData or pairingCode field (in any message,
// nested ones included) shown as "<redacted>". Pure functions, any thread.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "logic/link/head_model.h"

namespace google::protobuf {
class Message;
}

namespace pelko {

// True when `piece` is the first piece of a binding frame (head bytes 4/5).
bool isBindingFrame(std::span<const std::uint8_t> piece);

// "[c1, 01, ...]". With redactPayload, every byte after the head (after the
// 11-byte head of a first piece, after the 2 bytes of a later piece) is "**".
std::string frameLogText(std::span<const std::uint8_t> piece, bool redactPayload = false);
// "[[...], [...]]", the payload of every piece redacted when the frame is a
// binding frame (decided by the first piece).
std::string framesLogText(const std::vector<Bytes>& pieces);

// The message's one-line text form with the binding codes redacted; "null"
// for none.
std::string messageText(const google::protobuf::Message* message);

}  // namespace pelko
