// The recognised-words records that both operations' answers share: a block of words with its
// confidence and, on request, one item per character.
//
// Threading: plain values.
#pragma once

#include <string>

#include "inkwell/ocr/list_field.h"
#include "platform/json/decoder.h"
#include "platform/json/writer.h"

namespace inkwell::ocr {

struct CharItem {
  std::string Char;
  double CharConfidence = 0;
};

struct WordsBlock {
  std::string Words;
  double Confidence = 0;
  List<CharItem> CharList;  // left out when empty
};

void WriteJson(platform::json::Writer& writer, const CharItem& record);
void ReadJson(platform::json::Decoder& decoder, CharItem& record);
void WriteJson(platform::json::Writer& writer, const WordsBlock& record);
void ReadJson(platform::json::Decoder& decoder, WordsBlock& record);

}  // namespace inkwell::ocr
