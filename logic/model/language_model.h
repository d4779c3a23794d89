// The device language and the languages it supports.
//
// fromBuffer decodes a language inquiry reply (nullopt when the bytes are not
// a valid encoding); a current language outside the table reads as invalid
// and the French support flag is not taken over. fromModel builds the request
// with the verb and the current language. Plain value.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "logic/model/settings_enums.h"
#include "proto/language.pb.h"

namespace pelko {

struct LanguageModel {
  OperationType type = OperationType::invalid;
  LanguageType languageType = LanguageType::english;
  bool chineseSupport = false;
  bool englishSupport = true;
  bool germanSupport = true;
  bool spanishSupport = false;
  bool italianSupport = false;
  bool janPanSupport = false;
  bool russianSupport = false;
  bool portugueseSupport = false;

  static std::optional<LanguageModel> fromBuffer(std::span<const std::uint8_t> bytes);
  pb::language::protocol_language_operate fromModel() const;
  std::string toString() const;
};

}  // namespace pelko
