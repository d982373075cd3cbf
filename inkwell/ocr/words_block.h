// The recognised-words records that both operations' answers share: a block of words with its
// confidence and, on request, one item per character.
//
// Threading: plain values.
#pragma once

#include <string>

#include "inkwell/ocr/list_field.h"
#include "platform/json/fields.h"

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

template <class Visitor>
void Fields(CharItem& record, Visitor& field) {
  field("char", record.Char);
  field("char_confidence", record.CharConfidence);
}

template <class Visitor>
void Fields(WordsBlock& record, Visitor& field) {
  using enum platform::json::Omit;
  field("words", record.Words);
  field("confidence", record.Confidence);
  field("char_list", record.CharList, kWhenNothingInside);
}

}  // namespace inkwell::ocr
