/*
 * Names the endings of a record stream and writes the day-log line when a parse stops early.
 */
#include "logic/model/record_stream.h"

#include <string>

#include "logic/tools/pelko_logs.h"

namespace pelko {

std::string_view recordStreamEndText(RecordStreamEnd end) {
  switch (end) {
    case RecordStreamEnd::complete: return "complete";
    case RecordStreamEnd::strayBytes: return "strayBytes";
    case RecordStreamEnd::truncated: return "truncated";
    case RecordStreamEnd::headTooShort: return "headTooShort";
    case RecordStreamEnd::unknownKey: return "unknownKey";
  }
  // Reached when the value matches no enumerator; a default label would silence compiler warnings
  // about a newly added one.
  return "unknown";
}

namespace record_stream_detail {

void logEnd(std::string_view modelName, RecordStreamEnd end, std::uint64_t at, std::uint64_t size,
            std::size_t kept, std::string_view unknownKeyText) {
  // An unknown key logs the kind's own text alone, without model name, position or counts.
  if (end == RecordStreamEnd::unknownKey) {
    PelkoLog::info(unknownKeyText);
    return;
  }
  std::string line(modelName);
  switch (end) {
    case RecordStreamEnd::strayBytes:
      // Here `at` is where the last read record ended: a 20-byte stream stopped at 17 reports 3
      // stray bytes.
      line += ": " + std::to_string(size - at) + " stray bytes after the last record ignored";
      break;
    case RecordStreamEnd::truncated:
      line += ": record at byte " + std::to_string(at) + " runs past the end of the stream";
      break;
    case RecordStreamEnd::headTooShort:
      line += ": head record at byte " + std::to_string(at) + " is too short";
      break;
    default:
      break;
  }
  // `kept` is the number of records in the model, so one left out by its decoder is not counted.
  line += " (stream of " + std::to_string(size) + " bytes, " + std::to_string(kept) +
          " records kept)";
  PelkoLog::info(line);
}

}  // namespace record_stream_detail

}  // namespace pelko
