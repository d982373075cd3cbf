/*
 * Maps the general text records to and from JSON members, with a writer for each record and a
 * reader for the two answer records only. The response functions handle the single "result"
 * member, whose value is a GeneralTextResult.
 */
#include "inkwell/ocr/general_text.h"

namespace inkwell::ocr {

using platform::json::Decoder;
using platform::json::Writer;

// A false flag, a page number of 0 and an empty text are not sent, so the service cannot tell them
// from unset fields.
void WriteJson(Writer& writer, const GeneralTextRequest& request) {
  writer.MemberUnlessEmpty("image", request.Image)
      .MemberUnlessEmpty("url", request.Url)
      .MemberUnlessEmpty("detect_direction", request.DetectDirection)
      .MemberUnlessEmpty("quick_mode", request.QuickMode)
      .MemberUnlessEmpty("character_mode", request.CharacterMode)
      .MemberUnlessEmpty("language", request.Language)
      .MemberUnlessEmpty("single_orientation_mode", request.SingleOrientation)
      .MemberUnlessEmpty("pdf_page_number", request.PdfPageNumber)
      .MemberUnlessEmpty("return_markdown_result", request.ReturnMarkdownResult);
}

// A result without blocks still shows "words_block_count":0 and "words_block_list":null; only the
// markdown text can be missing.
void WriteJson(Writer& writer, const GeneralTextResult& result) {
  writer.Member("direction", result.Direction)
      .Member("words_block_count", result.WordsBlockCount)
      .Member("words_block_list", result.WordsBlockList)
      .MemberUnlessEmpty("markdown_result", result.MarkdownResult);
}

void ReadJson(Decoder& decoder, GeneralTextResult& result) {
  decoder.Field("direction", result.Direction)
      .Field("words_block_count", result.WordsBlockCount)
      .Field("words_block_list", result.WordsBlockList)
      .Field("markdown_result", result.MarkdownResult);
}

void WriteJson(Writer& writer, const GeneralTextResponse& response) {
  writer.Member("result", response.Result);
}

void ReadJson(Decoder& decoder, GeneralTextResponse& response) {
  decoder.Field("result", response.Result);
}

}  // namespace inkwell::ocr
