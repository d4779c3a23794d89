/*
 * Produces log texts of raw frames and protobuf messages with the binding codes masked. For
 * frames, the command in the head of the first piece decides whether the payload of every piece is
 * starred out. For messages, the descriptor tree is walked before printing and a masking printer
 * is attached to each matching text or bytes field. Both keep the structure readable while hiding
 * the values.
 */
#include "logic/link/frame_log_text.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/text_format.h>

#include <memory>
#include <unordered_set>

#include "logic/link/blue_tool.h"

namespace pelko {

namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::TextFormat;

// The binding codes, under the schema's field names or their camel-case forms.
bool isSecretField(const FieldDescriptor* f) {
  // Both spellings are compared, so a schema that declares the field in camel case is matched as
  // well.
  const std::string& n = f->name();
  const std::string& camel = f->camelcase_name();
  return n == "competent_data" || n == "pairing_code" || camel == "competentData" ||
         camel == "pairingCode";
}

// Replaces the value alone; the field name is still printed, so the log shows that the field was
// set.
class RedactedValuePrinter : public TextFormat::FastFieldValuePrinter {
 public:
  void PrintBytes(const std::string&, TextFormat::BaseTextGenerator* out) const override {
    out->PrintLiteral("<redacted>");
  }
  void PrintString(const std::string&, TextFormat::BaseTextGenerator* out) const override {
    out->PrintLiteral("<redacted>");
  }
};

// Registers the redacting printer for every secret field reachable from `d`.
void registerSecrets(const Descriptor* d, TextFormat::Printer& printer,
                     std::unordered_set<const Descriptor*>& seen) {
  // A type already visited ends the walk. Without this, a message type that contains itself would
  // recurse forever.
  if (!seen.insert(d).second) return;
  for (int i = 0; i < d->field_count(); ++i) {
    const FieldDescriptor* f = d->field(i);
    if (isSecretField(f) && (f->type() == FieldDescriptor::TYPE_BYTES ||
                             f->type() == FieldDescriptor::TYPE_STRING)) {
      // The printer takes ownership of the object, so each field needs its own instance.
      printer.RegisterFieldValuePrinter(f, new RedactedValuePrinter());
    }
    // Descends through message fields whatever their name, so codes in nested messages are masked
    // too.
    if (f->message_type()) registerSecrets(f->message_type(), printer, seen);
  }
}

}  // namespace

bool isBindingFrame(std::span<const std::uint8_t> piece) {
  // Bytes 4 and 5 are read below, so a piece shorter than a head is answered with false first.
  if (piece.size() < HeadModel::kSize) return false;
  return BlueTool::cmdIdTodecoding(CmdIDClass::listToModel(piece[5], piece[4])) == CmdId::binding;
}

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// "[c1, 01, **]" appended to `out`.
void appendFrameLogText(std::string& out, std::span<const std::uint8_t> piece, bool redactPayload) {
  std::size_t keep = piece.size();
  if (redactPayload) {
    // A piece starting with C2 or C3 keeps two bytes and any other piece keeps a full head; the
    // rest shows as stars. An empty piece keeps nothing.
    const bool first = !piece.empty() && piece[0] != 0xC2 && piece[0] != 0xC3;
    keep = std::min(piece.size(), first ? HeadModel::kSize : std::size_t{2});
  }
  // Text already in the buffer is kept and the new part is written behind it. Three bytes need 2 +
  // 3 * 4 - 2 = 12 characters, as in "[c1, 01, **]"; the writes below must match this size
  // exactly.
  const std::size_t start = out.size();
  // Every byte is two characters, ", " between them, the brackets around.
  out.resize(start + 2 + (piece.empty() ? 0 : piece.size() * 4 - 2));
  char* p = out.data() + start;
  *p++ = '[';
  for (std::size_t i = 0; i < piece.size(); ++i) {
    if (i) {
      *p++ = ',';
      *p++ = ' ';
    }
    // Masked bytes still take two characters, so the piece's length can be read from the log.
    if (i < keep) {
      *p++ = kHexDigits[piece[i] >> 4];
      *p++ = kHexDigits[piece[i] & 0x0F];
    } else {
      *p++ = '*';
      *p++ = '*';
    }
  }
  *p = ']';
}

}  // namespace

std::string frameLogText(std::span<const std::uint8_t> piece, bool redactPayload) {
  std::string out;
  appendFrameLogText(out, piece, redactPayload);
  return out;
}

std::string framesLogText(const std::vector<Bytes>& pieces) {
  // Tested once, on the first piece, and applied to all: testing each piece alone would read
  // payload bytes of a later piece as a command.
  const bool redact = !pieces.empty() && isBindingFrame(pieces.front());
  std::size_t size = 2;
  // An upper bound that avoids regrowth: at most four characters per byte, plus room for a
  // separator and the brackets of an empty piece.
  for (const Bytes& piece : pieces) size += piece.size() * 4 + 4;
  std::string out;
  out.reserve(size);
  out += '[';
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i) out += ", ";
    appendFrameLogText(out, pieces[i], redact);
  }
  out += ']';
  return out;
}

std::string messageText(const google::protobuf::Message* message) {
  if (!message) return "null";
  TextFormat::Printer printer;
  printer.SetSingleLineMode(true);
  // Keeps non-ASCII UTF-8 text readable instead of printing it as octal escapes.
  printer.SetUseUtf8StringEscaping(true);
  std::unordered_set<const Descriptor*> seen;
  // Must come before printing, since the masking works through the printers registered here.
  registerSecrets(message->GetDescriptor(), printer, seen);
  std::string out;
  // Single-line mode leaves a blank after the last field, which the loop below removes.
  printer.PrintToString(*message, &out);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace pelko
