/*
 * Converts between the language messages of the schema and a plain value. A reply is parsed first,
 * then its verb and language number go through the mappings in settings_enums and the support
 * flags are copied; the way back sends just the verb and the language.
 */
#include "logic/model/language_model.h"

#include "logic/model/model_bytes.h"
#include "logic/model/model_text.h"

namespace pelko {

std::optional<LanguageModel> LanguageModel::fromBuffer(std::span<const std::uint8_t> bytes) {
  pb::language::protocol_language_inquire_reply reply;
  // The model is built after the parse succeeds, so a failed one yields nullopt rather than a
  // model with defaults.
  if (!parseReply(reply, bytes)) {
    return std::nullopt;
  }
  LanguageModel m;
  m.type = operationFromReply(reply.operate());
  // A number outside the enum becomes invalid here: 9 gives french, 10 gives invalid.
  m.languageType = languageFromValue(reply.cur_language());
  m.chineseSupport = reply.chinese_support();
  m.englishSupport = reply.english_support();
  m.germanSupport = reply.german_support();
  m.spanishSupport = reply.spanish_support();
  m.italianSupport = reply.italian_support();
  m.janPanSupport = reply.janpanese_support();
  m.russianSupport = reply.russian_support();
  m.portugueseSupport = reply.portuguese_support();
  return m;
}

pb::language::protocol_language_operate LanguageModel::fromModel() const {
  pb::language::protocol_language_operate req;
  // A model whose type is still the default sends INVALID, so set it before building a request.
  req.set_operate(operationToRequest(type));
  req.set_cur_language(languageToRequest(languageType));
  return req;
}

std::string LanguageModel::toString() const {
  return ModelText("LanguageModel")
      .field("type", type)
      .field("languageType", languageType)
      .field("chineseSupport", chineseSupport)
      .field("englishSupport", englishSupport)
      .field("germanSupport", germanSupport)
      .field("spanishSupport", spanishSupport)
      .field("italianSupport", italianSupport)
      .field("janPanSupport", janPanSupport)
      .field("russianSupport", russianSupport)
      .field("portugueseSupport", portugueseSupport)
      .str();
}

}  // namespace pelko
