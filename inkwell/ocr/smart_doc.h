// Request and response records of the service's smart document recognition operation, with
// their JSON forms. Members are written in the order each Fields function lists them, which is
// the order the fields are declared.
//
// Threading: plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "inkwell/ocr/list_field.h"
#include "inkwell/ocr/words_block.h"
#include "platform/json/fields.h"

namespace inkwell::ocr {

// Every field is left out of the JSON when empty (an empty text, false or 0).
struct SmartDocRequest {
  std::string Data;  // base64 of the file
  // Not checked against Data: if both are set, both are sent.
  std::string Url;
  // A plain bool has no third state, so false means the same as not set; this holds for the other
  // flags too.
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
  // 0 stands for no page chosen and is not sent, so page 0 cannot be asked for.
  std::int64_t PdfPageNumber = 0;
  bool CharacterMode = false;
};

using SmartDocCharItem = CharItem;
using SmartDocWordsBlock = WordsBlock;

// Direction and the count start at 0 and the list at nullopt, so a fresh record has the same look
// as an answer without blocks or a list.
struct SmartDocOcrResult {
  double Direction = 0;
  std::int64_t WordsBlockCount = 0;
  List<SmartDocWordsBlock> WordsBlockList;
};

// Has no position or character data of its own, only two texts, which is why it is a separate type
// from SmartDocWordsBlock.
struct SmartDocKVWordsBlock {
  std::string Words;
  std::string Type;
};

struct SmartDocKVBlock {
  std::string Key;
  std::string Value;
  std::int64_t WordsBlockCount = 0;
  // The words blocks that belong to this pair; Key and Value stand beside them as separate texts
  // and are not built from them here.
  List<SmartDocKVWordsBlock> WordsBlockList;
};

struct SmartDocKvResult {
  std::int64_t KvBlockCount = 0;
  List<SmartDocKVBlock> KvBlockList;
};

struct SmartDocTableWordsBlock {
  std::string Words;
  // Lists, so one block can carry more than one row or column number, for example Rows {0, 1} with
  // Columns {2}.
  List<std::int64_t> Rows;
  List<std::int64_t> Columns;
};

// Used by both SmartDocTableResult and SmartDocFormResult; a field added here appears in tables
// and forms alike.
struct SmartDocTableBlock {
  std::int64_t WordsBlockCount = 0;
  List<SmartDocTableWordsBlock> WordsBlockList;
  std::string Excel;  // left out when empty
};

struct SmartDocTableResult {
  // Kept as the answer gave it, separately from the list: code that walks the tables should use
  // the size of TableList, after checking that the list is present.
  std::int64_t TableCount = 0;
  List<SmartDocTableBlock> TableList;
};

struct SmartDocFormResult {
  std::int64_t FormCount = 0;
  // Forms reuse the table block, so their cells have rows and columns as well.
  List<SmartDocTableBlock> FormList;
};

// One block type covers every kind of layout element: Type tells them apart, and the ids are
// present as fields whichever kind it is.
struct SmartDocLayoutBlock {
  std::string Type;
  std::string Text;
  List<std::int64_t> WordsIds;
  // Plain integers, so 0 in the record cannot be told from an id that was never set.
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
  // Check each part before use; reading through an optional that holds nothing is undefined
  // behaviour.
  std::optional<SmartDocOcrResult> OcrResult;
  std::optional<SmartDocKvResult> KvResult;
  std::optional<SmartDocTableResult> TableResult;
  std::optional<SmartDocLayoutResult> LayoutResult;
  std::optional<SmartDocFormResult> FormResult;
  std::optional<SmartDocFormulaResult> FormulaResult;
};

struct SmartDocResponse {
  // A list, unlike the single record in GeneralTextResponse, and it may be nullopt, so test it
  // before looping over the results.
  List<SmartDocResult> Result;
};

// Takes the record by non-const reference, so the same list can serve a visitor that reads the
// fields and one that fills them. The texts are the service's member names and need not resemble
// the C++ names: SingleOrientation goes out as "single_orientation_mode".
template <class Visitor>
void Fields(SmartDocRequest& request, Visitor& field) {
  using enum platform::json::Omit;
  field("data", request.Data, kWhenEmpty);
  field("url", request.Url, kWhenEmpty);
  field("single_orientation_mode", request.SingleOrientation, kWhenEmpty);
  field("language", request.Language, kWhenEmpty);
  field("kv", request.Kv, kWhenEmpty);
  field("table", request.Table, kWhenEmpty);
  field("layout", request.Layout, kWhenEmpty);
  field("return_excel", request.ReturnExcel, kWhenEmpty);
  field("form", request.Form, kWhenEmpty);
  field("formula", request.Formula, kWhenEmpty);
  field("image_layout", request.ImageLayout, kWhenEmpty);
  field("kv_map", request.KvMap, kWhenEmpty);
  field("erase_seal", request.EraseSeal, kWhenEmpty);
  field("pdf_page_number", request.PdfPageNumber, kWhenEmpty);
  field("character_mode", request.CharacterMode, kWhenEmpty);
}

// Without an Omit argument a member is not marked for leaving out, so the zeros and a null list
// remain visible.
template <class Visitor>
void Fields(SmartDocOcrResult& record, Visitor& field) {
  field("direction", record.Direction);
  field("words_block_count", record.WordsBlockCount);
  field("words_block_list", record.WordsBlockList);
}

template <class Visitor>
void Fields(SmartDocKVWordsBlock& record, Visitor& field) {
  field("words", record.Words);
  field("type", record.Type);
}

template <class Visitor>
void Fields(SmartDocKVBlock& record, Visitor& field) {
  field("key", record.Key);
  field("value", record.Value);
  field("words_block_count", record.WordsBlockCount);
  field("words_block_list", record.WordsBlockList);
}

template <class Visitor>
void Fields(SmartDocKvResult& record, Visitor& field) {
  field("kv_block_count", record.KvBlockCount);
  field("kv_block_list", record.KvBlockList);
}

template <class Visitor>
void Fields(SmartDocTableWordsBlock& record, Visitor& field) {
  field("words", record.Words);
  field("rows", record.Rows);
  field("columns", record.Columns);
}

// Only "excel" is marked for leaving out: a block with nothing in it gives "words_block_count":0
// and "words_block_list":null.
template <class Visitor>
void Fields(SmartDocTableBlock& record, Visitor& field) {
  using enum platform::json::Omit;
  field("words_block_count", record.WordsBlockCount);
  field("words_block_list", record.WordsBlockList);
  field("excel", record.Excel, kWhenEmpty);
}

template <class Visitor>
void Fields(SmartDocTableResult& record, Visitor& field) {
  field("table_count", record.TableCount);
  field("table_list", record.TableList);
}

template <class Visitor>
void Fields(SmartDocFormResult& record, Visitor& field) {
  field("form_count", record.FormCount);
  field("form_list", record.FormList);
}

template <class Visitor>
void Fields(SmartDocLayoutBlock& record, Visitor& field) {
  field("type", record.Type);
  field("text", record.Text);
  field("words_ids", record.WordsIds);
  // The ids carry no kWhenEmpty, since 0 would otherwise vanish from the output.
  field("table_id", record.TableId);
  field("form_id", record.FormId);
  field("formula_id", record.FormulaId);
}

template <class Visitor>
void Fields(SmartDocLayoutResult& record, Visitor& field) {
  field("layout_block_count", record.LayoutBlockCount);
  field("layout_block_list", record.LayoutBlockList);
}

template <class Visitor>
void Fields(SmartDocFormulaBlock& record, Visitor& field) {
  field("formula", record.Formula);
  field("type", record.Type);
}

template <class Visitor>
void Fields(SmartDocFormulaResult& record, Visitor& field) {
  field("formula_count", record.FormulaCount);
  field("formula_list", record.FormulaList);
}

// Every part is marked, so only parts that were present are written, in this fixed order: a result
// with a form and a layout shows "layout_result" first.
template <class Visitor>
void Fields(SmartDocResult& record, Visitor& field) {
  using enum platform::json::Omit;
  field("ocr_result", record.OcrResult, kWhenEmpty);
  field("kv_result", record.KvResult, kWhenEmpty);
  field("table_result", record.TableResult, kWhenEmpty);
  field("layout_result", record.LayoutResult, kWhenEmpty);
  field("form_result", record.FormResult, kWhenEmpty);
  field("formula_result", record.FormulaResult, kWhenEmpty);
}

// The outermost record; "result" is unmarked, so it is written even without a list.
template <class Visitor>
void Fields(SmartDocResponse& record, Visitor& field) {
  field("result", record.Result);
}

}  // namespace inkwell::ocr
