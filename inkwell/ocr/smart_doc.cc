/*
 * Maps the smart document records to and from JSON members, each answer record through a WriteJson
 * and ReadJson pair and the request through a writer alone. The response holds a list of results,
 * a result holds up to six optional parts, and the parts hold counts with lists of blocks, so the
 * nested records are reached from the response downwards. Both functions of a pair must use the
 * same member names, or an answer read and written again would lose or rename data. The names and
 * their order also match the Fields lists in the header.
 */
#include "inkwell/ocr/smart_doc.h"

namespace inkwell::ocr {

using platform::json::Decoder;
using platform::json::Writer;

// Only what the caller set goes out: a request with Data and Kv alone becomes a "data" text and
// "kv":true. Since false is left out, a flag can be switched on here but not explicitly switched
// off.
void WriteJson(Writer& writer, const SmartDocRequest& request) {
  writer.MemberUnlessEmpty("data", request.Data)
      .MemberUnlessEmpty("url", request.Url)
      .MemberUnlessEmpty("single_orientation_mode", request.SingleOrientation)
      .MemberUnlessEmpty("language", request.Language)
      .MemberUnlessEmpty("kv", request.Kv)
      .MemberUnlessEmpty("table", request.Table)
      .MemberUnlessEmpty("layout", request.Layout)
      .MemberUnlessEmpty("return_excel", request.ReturnExcel)
      .MemberUnlessEmpty("form", request.Form)
      .MemberUnlessEmpty("formula", request.Formula)
      .MemberUnlessEmpty("image_layout", request.ImageLayout)
      .MemberUnlessEmpty("kv_map", request.KvMap)
      .MemberUnlessEmpty("erase_seal", request.EraseSeal)
      .MemberUnlessEmpty("pdf_page_number", request.PdfPageNumber)
      .MemberUnlessEmpty("character_mode", request.CharacterMode);
}

// All three members are written whatever they hold; a list that is nullopt comes out as null,
// while a list read as empty comes out as [].
void WriteJson(Writer& writer, const SmartDocOcrResult& record) {
  writer.Member("direction", record.Direction)
      .Member("words_block_count", record.WordsBlockCount)
      .Member("words_block_list", record.WordsBlockList);
}

// The count is taken from the answer as it stands and is not compared with the length of the list.
void ReadJson(Decoder& decoder, SmartDocOcrResult& record) {
  decoder.Field("direction", record.Direction)
      .Field("words_block_count", record.WordsBlockCount)
      .Field("words_block_list", record.WordsBlockList);
}

void WriteJson(Writer& writer, const SmartDocKVWordsBlock& record) {
  writer.Member("words", record.Words).Member("type", record.Type);
}

void ReadJson(Decoder& decoder, SmartDocKVWordsBlock& record) {
  decoder.Field("words", record.Words).Field("type", record.Type);
}

// The blocks listed here are SmartDocKVWordsBlock, which carry words and a type, although the
// member names are the same as in the OCR result.
void WriteJson(Writer& writer, const SmartDocKVBlock& record) {
  writer.Member("key", record.Key)
      .Member("value", record.Value)
      .Member("words_block_count", record.WordsBlockCount)
      .Member("words_block_list", record.WordsBlockList);
}

void ReadJson(Decoder& decoder, SmartDocKVBlock& record) {
  decoder.Field("key", record.Key)
      .Field("value", record.Value)
      .Field("words_block_count", record.WordsBlockCount)
      .Field("words_block_list", record.WordsBlockList);
}

void WriteJson(Writer& writer, const SmartDocKvResult& record) {
  writer.Member("kv_block_count", record.KvBlockCount).Member("kv_block_list", record.KvBlockList);
}

void ReadJson(Decoder& decoder, SmartDocKvResult& record) {
  decoder.Field("kv_block_count", record.KvBlockCount).Field("kv_block_list", record.KvBlockList);
}

// Rows and columns are lists in their own right, so each can be null, [] or hold several numbers,
// independently of the other.
void WriteJson(Writer& writer, const SmartDocTableWordsBlock& record) {
  writer.Member("words", record.Words)
      .Member("rows", record.Rows)
      .Member("columns", record.Columns);
}

void ReadJson(Decoder& decoder, SmartDocTableWordsBlock& record) {
  decoder.Field("words", record.Words).Field("rows", record.Rows).Field("columns", record.Columns);
}

// Serves tables and forms alike, as both results list this block type. An empty Excel text drops
// its member, while the count and the list stay.
void WriteJson(Writer& writer, const SmartDocTableBlock& record) {
  writer.Member("words_block_count", record.WordsBlockCount)
      .Member("words_block_list", record.WordsBlockList)
      .MemberUnlessEmpty("excel", record.Excel);
}

// An answer's "excel" text lands in Excel as it came; it is not decoded here.
void ReadJson(Decoder& decoder, SmartDocTableBlock& record) {
  decoder.Field("words_block_count", record.WordsBlockCount)
      .Field("words_block_list", record.WordsBlockList)
      .Field("excel", record.Excel);
}

void WriteJson(Writer& writer, const SmartDocTableResult& record) {
  writer.Member("table_count", record.TableCount).Member("table_list", record.TableList);
}

void ReadJson(Decoder& decoder, SmartDocTableResult& record) {
  decoder.Field("table_count", record.TableCount).Field("table_list", record.TableList);
}

// Differs from the table result only in its member names; the elements of "form_list" are written
// as SmartDocTableBlock.
void WriteJson(Writer& writer, const SmartDocFormResult& record) {
  writer.Member("form_count", record.FormCount).Member("form_list", record.FormList);
}

void ReadJson(Decoder& decoder, SmartDocFormResult& record) {
  decoder.Field("form_count", record.FormCount).Field("form_list", record.FormList);
}

// The three ids are written even when they are 0, so a block that refers to a table still shows
// "form_id":0 and "formula_id":0.
void WriteJson(Writer& writer, const SmartDocLayoutBlock& record) {
  writer.Member("type", record.Type)
      .Member("text", record.Text)
      .Member("words_ids", record.WordsIds)
      .Member("table_id", record.TableId)
      .Member("form_id", record.FormId)
      .Member("formula_id", record.FormulaId);
}

void ReadJson(Decoder& decoder, SmartDocLayoutBlock& record) {
  decoder.Field("type", record.Type)
      .Field("text", record.Text)
      .Field("words_ids", record.WordsIds)
      .Field("table_id", record.TableId)
      .Field("form_id", record.FormId)
      .Field("formula_id", record.FormulaId);
}

void WriteJson(Writer& writer, const SmartDocLayoutResult& record) {
  writer.Member("layout_block_count", record.LayoutBlockCount)
      .Member("layout_block_list", record.LayoutBlockList);
}

void ReadJson(Decoder& decoder, SmartDocLayoutResult& record) {
  decoder.Field("layout_block_count", record.LayoutBlockCount)
      .Field("layout_block_list", record.LayoutBlockList);
}

// The key "formula" here holds a text inside one block; in the request the same key is a flag.
void WriteJson(Writer& writer, const SmartDocFormulaBlock& record) {
  writer.Member("formula", record.Formula).Member("type", record.Type);
}

void ReadJson(Decoder& decoder, SmartDocFormulaBlock& record) {
  decoder.Field("formula", record.Formula).Field("type", record.Type);
}

void WriteJson(Writer& writer, const SmartDocFormulaResult& record) {
  writer.Member("formula_count", record.FormulaCount).Member("formula_list", record.FormulaList);
}

void ReadJson(Decoder& decoder, SmartDocFormulaResult& record) {
  decoder.Field("formula_count", record.FormulaCount).Field("formula_list", record.FormulaList);
}

// A part that is nullopt leaves no trace, unlike a missing list, which is written as null. A
// result with only KvResult set therefore has the single member "kv_result".
void WriteJson(Writer& writer, const SmartDocResult& record) {
  writer.MemberUnlessEmpty("ocr_result", record.OcrResult)
      .MemberUnlessEmpty("kv_result", record.KvResult)
      .MemberUnlessEmpty("table_result", record.TableResult)
      .MemberUnlessEmpty("layout_result", record.LayoutResult)
      .MemberUnlessEmpty("form_result", record.FormResult)
      .MemberUnlessEmpty("formula_result", record.FormulaResult);
}

// The optionals keep a part that the answer lacked apart from one that came with a count of 0.
void ReadJson(Decoder& decoder, SmartDocResult& record) {
  decoder.Field("ocr_result", record.OcrResult)
      .Field("kv_result", record.KvResult)
      .Field("table_result", record.TableResult)
      .Field("layout_result", record.LayoutResult)
      .Field("form_result", record.FormResult)
      .Field("formula_result", record.FormulaResult);
}

// "result" is written even when the list is nullopt, and then reads as null.
void WriteJson(Writer& writer, const SmartDocResponse& record) {
  writer.Member("result", record.Result);
}

void ReadJson(Decoder& decoder, SmartDocResponse& record) {
  decoder.Field("result", record.Result);
}

}  // namespace inkwell::ocr
