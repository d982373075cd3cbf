// Request and response records of the service's general text recognition operation, with their
// JSON forms. Members are written in the order the fields are declared.
//
// Threading: plain values.
#pragma once

#include <cstdint>
#include <string>

#include "inkwell/ocr/list_field.h"
#include "inkwell/ocr/words_block.h"
#include "platform/json/decoder.h"
#include "platform/json/writer.h"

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

void WriteJson(platform::json::Writer& writer, const GeneralTextRequest& request);

void WriteJson(platform::json::Writer& writer, const GeneralTextResult& result);
void ReadJson(platform::json::Decoder& decoder, GeneralTextResult& result);
void WriteJson(platform::json::Writer& writer, const GeneralTextResponse& response);
void ReadJson(platform::json::Decoder& decoder, GeneralTextResponse& response);

}  // namespace inkwell::ocr
