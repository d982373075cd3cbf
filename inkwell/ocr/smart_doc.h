// Request and response records of the service's smart document recognition operation, with
// their JSON forms. Members are written in the order the fields are declared.
//
// Threading: plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "inkwell/ocr/list_field.h"
#include "inkwell/ocr/words_block.h"
#include "platform/json/decoder.h"
#include "platform/json/writer.h"

namespace inkwell::ocr {

// Every field is left out of the JSON when empty (an empty text, false or 0).
struct SmartDocRequest {
  std::string Data;  // base64 of the file
  std::string Url;
  bool SingleOrientation = false;
  std::string Language;
  bool Kv = false;
  bool Table = false;
  bool Layout = false;
  bool ReturnExcel = false;
  bool Form = false;
  bool Formula = false;
  bool ImageLayout = false;
  std::string KvMap;  // a JSON text of the user's, sent as one JSON string and never parsed
  bool EraseSeal = false;
  std::int64_t PdfPageNumber = 0;
  bool CharacterMode = false;
};

using SmartDocCharItem = CharItem;
using SmartDocWordsBlock = WordsBlock;

struct SmartDocOcrResult {
  double Direction = 0;
  std::int64_t WordsBlockCount = 0;
  List<SmartDocWordsBlock> WordsBlockList;
};

struct SmartDocKVWordsBlock {
  std::string Words;
  std::string Type;
};

struct SmartDocKVBlock {
  std::string Key;
  std::string Value;
  std::int64_t WordsBlockCount = 0;
  List<SmartDocKVWordsBlock> WordsBlockList;
};

struct SmartDocKvResult {
  std::int64_t KvBlockCount = 0;
  List<SmartDocKVBlock> KvBlockList;
};

struct SmartDocTableWordsBlock {
  std::string Words;
  List<std::int64_t> Rows;
  List<std::int64_t> Columns;
};

struct SmartDocTableBlock {
  std::int64_t WordsBlockCount = 0;
  List<SmartDocTableWordsBlock> WordsBlockList;
  std::string Excel;  // left out when empty
};

struct SmartDocTableResult {
  std::int64_t TableCount = 0;
  List<SmartDocTableBlock> TableList;
};

struct SmartDocFormResult {
  std::int64_t FormCount = 0;
  List<SmartDocTableBlock> FormList;
};

struct SmartDocLayoutBlock {
  std::string Type;
  std::string Text;
  List<std::int64_t> WordsIds;
  std::int64_t TableId = 0;
  std::int64_t FormId = 0;
  std::int64_t FormulaId = 0;
};

struct SmartDocLayoutResult {
  std::int64_t LayoutBlockCount = 0;
  List<SmartDocLayoutBlock> LayoutBlockList;
};

struct SmartDocFormulaBlock {
  std::string Formula;
  std::string Type;
};

struct SmartDocFormulaResult {
  std::int64_t FormulaCount = 0;
  List<SmartDocFormulaBlock> FormulaList;
};

// Each part is absent when the answer lacks it (or holds null there), and is then left out.
struct SmartDocResult {
  std::optional<SmartDocOcrResult> OcrResult;
  std::optional<SmartDocKvResult> KvResult;
  std::optional<SmartDocTableResult> TableResult;
  std::optional<SmartDocLayoutResult> LayoutResult;
  std::optional<SmartDocFormResult> FormResult;
  std::optional<SmartDocFormulaResult> FormulaResult;
};

struct SmartDocResponse {
  List<SmartDocResult> Result;
};

void WriteJson(platform::json::Writer& writer, const SmartDocRequest& request);

void WriteJson(platform::json::Writer& writer, const SmartDocOcrResult& record);
void ReadJson(platform::json::Decoder& decoder, SmartDocOcrResult& record);
void WriteJson(platform::json::Writer& writer, const SmartDocKVWordsBlock& record);
void ReadJson(platform::json::Decoder& decoder, SmartDocKVWordsBlock& record);
void WriteJson(platform::json::Writer& writer, const SmartDocKVBlock& record);
void ReadJson(platform::json::Decoder& decoder, SmartDocKVBlock& record);
void WriteJson(platform::json::Writer& writer, const SmartDocKvResult& record);
void ReadJson(platform::json::Decoder& decoder, SmartDocKvResult& record);
void WriteJson(platform::json::Writer& writer, const SmartDocTableWordsBlock& record);
void ReadJson(platform::json::Decoder& decoder, SmartDocTableWordsBlock& record);
void WriteJson(platform::json::Writer& writer, const SmartDocTableBlock& record);
void ReadJson(platform::json::Decoder& decoder, SmartDocTableBlock& record);
void WriteJson(platform::json::Writer& writer, const SmartDocTableResult& record);
void ReadJson(platform::json::Decoder& decoder, SmartDocTableResult& record);
void WriteJson(platform::json::Writer& writer, const SmartDocFormResult& record);
void ReadJson(platform::json::Decoder& decoder, SmartDocFormResult& record);
void WriteJson(platform::json::Writer& writer, const SmartDocLayoutBlock& record);
void ReadJson(platform::json::Decoder& decoder, SmartDocLayoutBlock& record);
void WriteJson(platform::json::Writer& writer, const SmartDocLayoutResult& record);
void ReadJson(platform::json::Decoder& decoder, SmartDocLayoutResult& record);
void WriteJson(platform::json::Writer& writer, const SmartDocFormulaBlock& record);
void ReadJson(platform::json::Decoder& decoder, SmartDocFormulaBlock& record);
void WriteJson(platform::json::Writer& writer, const SmartDocFormulaResult& record);
void ReadJson(platform::json::Decoder& decoder, SmartDocFormulaResult& record);
void WriteJson(platform::json::Writer& writer, const SmartDocResult& record);
void ReadJson(platform::json::Decoder& decoder, SmartDocResult& record);
void WriteJson(platform::json::Writer& writer, const SmartDocResponse& record);
void ReadJson(platform::json::Decoder& decoder, SmartDocResponse& record);

}  // namespace inkwell::ocr
