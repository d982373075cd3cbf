/*
 * Maps the words-block records to and from JSON, with a writer and a reader for each type whose
 * member names must agree for a record to survive the round trip.
 */
#include "inkwell/ocr/words_block.h"

namespace inkwell::ocr {

using platform::json::Decoder;
using platform::json::Writer;

void WriteJson(Writer& writer, const CharItem& record) {
  writer.Member("char", record.Char).Member("char_confidence", record.CharConfidence);
}

void ReadJson(Decoder& decoder, CharItem& record) {
  decoder.Field("char", record.Char).Field("char_confidence", record.CharConfidence);
}

void WriteJson(Writer& writer, const WordsBlock& record) {
  writer.Member("words", record.Words).Member("confidence", record.Confidence);
  // An empty list writes no char_list at all, whereas confidence is written even at 0.
  MemberUnlessEmptyList(writer, "char_list", record.CharList);
}

void ReadJson(Decoder& decoder, WordsBlock& record) {
  decoder.Field("words", record.Words)
      .Field("confidence", record.Confidence)
      .Field("char_list", record.CharList);
}

}  // namespace inkwell::ocr
