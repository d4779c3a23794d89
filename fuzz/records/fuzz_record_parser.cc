// Feeds arbitrary bytes to one record parser (chosen by PELKO_FUZZ_SYNC_TYPE)
// as a record stream, writes the model's text form, and checks what the parse
// reports about itself.
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>

#include "logic/model/health_data_models.h"

#ifndef PELKO_FUZZ_SYNC_TYPE
#error "PELKO_FUZZ_SYNC_TYPE selects the parser"
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> stream(data, size);
  auto parsed = pelko::parseHealthRecords(PELKO_FUZZ_SYNC_TYPE, stream);
  if (!parsed) __builtin_trap();
  if (parsed->size != size || parsed->consumed > size) __builtin_trap();
  if (parsed->complete != (parsed->end == pelko::RecordStreamEnd::complete)) __builtin_trap();
  if (parsed->complete && parsed->consumed != size) __builtin_trap();
  const std::size_t records =
      std::visit([](const auto& model) { return model.data.size(); }, *parsed->model);
  if (records > size / 6) __builtin_trap();  // every record has a 6-byte header
  const std::string text = pelko::healthModelText(*parsed->model);
  if (text.empty()) __builtin_trap();
  return 0;
}
