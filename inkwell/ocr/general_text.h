// Request and response records of the service's general text recognition operation, with their
// JSON forms. Members are written in the order each Fields function lists them, which is the
// order the fields are declared.
//
// Threading: plain values.
#pragma once

#include <cstdint>
#include <string>

#include "inkwell/ocr/list_field.h"
#include "inkwell/ocr/words_block.h"
#include "platform/json/fields.h"

namespace inkwell::ocr {

// Every field is left out of the JSON when empty (an empty text, false or 0).
struct GeneralTextRequest {
  std::string Image;  // base64 of the file
  std::string Url;
  bool DetectDirection = false;
  bool QuickMode = false;
  bool CharacterMode = false;
  std::string Language;
  bool SingleOrientation = false;
  std::int64_t PdfPageNumber = 0;
  bool ReturnMarkdownResult = false;
};

using GeneralTextCharItem = CharItem;
using GeneralTextWordsBlock = WordsBlock;

struct GeneralTextResult {
  double Direction = 0;
  std::int64_t WordsBlockCount = 0;
  List<GeneralTextWordsBlock> WordsBlockList;
  std::string MarkdownResult;  // left out when empty
};

struct GeneralTextResponse {
  GeneralTextResult Result;
};

template <class Visitor>
void Fields(GeneralTextRequest& request, Visitor& field) {
  using enum platform::json::Omit;
  field("image", request.Image, kWhenEmpty);
  field("url", request.Url, kWhenEmpty);
  field("detect_direction", request.DetectDirection, kWhenEmpty);
  field("quick_mode", request.QuickMode, kWhenEmpty);
  field("character_mode", request.CharacterMode, kWhenEmpty);
  field("language", request.Language, kWhenEmpty);
  field("single_orientation_mode", request.SingleOrientation, kWhenEmpty);
  field("pdf_page_number", request.PdfPageNumber, kWhenEmpty);
  field("return_markdown_result", request.ReturnMarkdownResult, kWhenEmpty);
}

template <class Visitor>
void Fields(GeneralTextResult& result, Visitor& field) {
  using enum platform::json::Omit;
  field("direction", result.Direction);
  field("words_block_count", result.WordsBlockCount);
  field("words_block_list", result.WordsBlockList);
  field("markdown_result", result.MarkdownResult, kWhenEmpty);
}

template <class Visitor>
void Fields(GeneralTextResponse& response, Visitor& field) {
  field("result", response.Result);
}

}  // namespace inkwell::ocr
