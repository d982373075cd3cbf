/*
 * Carries one smart-doc command line from its flags to a printed answer. NewSmartDocCmd registers
 * the flags on an options object that it shares with the run callback; when the command runs,
 * runSmartDoc prepares the input and client, copies the options into a request and sends it. An
 * error from preparing or sending is put into the command tree's form and returned at once.
 */
#include "inkwell/cmd/smart_doc.h"

#include <cstdint>
#include <string>

#include "inkwell/cmd/run_steps.h"

namespace inkwell::cmd {
namespace {

// These defaults match those given to the flags below. Every field goes into the request, so an
// explicit --pdf-page 0 looks the same there as no flag at all.
struct SmartDocOptions {
  std::string smartImage;
  std::string smartUrl;
  std::string smartLanguage;
  bool kvEnable = false;
  bool tableEnable = false;
  bool layoutEnable = false;
  bool returnExcel = false;
  bool formEnable = false;
  bool formulaEnable = false;
  bool imageLayout = false;
  std::string kvMap;
  bool eraseSeal = false;
  bool smartSingleOrient = false;
  std::int64_t smartPdfPage = 0;
  bool smartCharacterMode = false;
};

// The options are only read, so their texts are copied into the request, while the encoded file,
// which may be tens of megabytes, is moved out of the prepared run.
platform::cli::Result runSmartDoc(platform::cli::Command& command, const GlobalOptions& global,
                                  const SmartDocOptions& options) {
  auto run = PrepareRun(global, options.smartImage, options.smartUrl);
  if (!run) return tl::unexpected(ToCliError(run.error()));
  // --return-excel goes out as given, with or without --table: the service judges the pair.
  const ocr::SmartDocRequest request{
      .Data = std::move(run->base64),
      .Url = std::move(run->url),
      .SingleOrientation = options.smartSingleOrient,
      .Language = options.smartLanguage,
      .Kv = options.kvEnable,
      .Table = options.tableEnable,
      .Layout = options.layoutEnable,
      .ReturnExcel = options.returnExcel,
      .Form = options.formEnable,
      .Formula = options.formulaEnable,
      .ImageLayout = options.imageLayout,
      .KvMap = options.kvMap,
      .EraseSeal = options.eraseSeal,
      .PdfPageNumber = options.smartPdfPage,
      .CharacterMode = options.smartCharacterMode,
  };
  // The moves above took only the two input texts, so the client in the run is still whole.
  auto response = run->client.SmartDoc(request);
  // The core error travels along as the cause, from which the root learns whether the message
  // quotes the service's answer and so whether to print it again.
  if (!response) return tl::unexpected(ToCliError(response.error()));
  return PrintResponse(command, *response);
}

}  // namespace

std::unique_ptr<platform::cli::Command> NewSmartDocCmd(const GlobalOptions& global) {
  auto command = std::make_unique<platform::cli::Command>("smart-doc");
  command->set_short("智能文档解析");
  command->set_long("对证件、票据、表单等文档进行文字识别、版面分析、键值对提取及表格识别。");

  // A new option needs a field in SmartDocOptions, a flag here and a member in the request above;
  // without the last it would parse but change nothing.
  auto options = std::make_shared<SmartDocOptions>();
  platform::cli::FlagSet& flags = command->flags();
  // The parser sees --image and --url as independent; PrepareRun is what rejects both or neither.
  flags.AddText(&options->smartImage, "image", 'i', "", "本地图片/PDF路径");
  flags.AddText(&options->smartUrl, "url", 'u', "", "图片公网URL或Vasket URL");
  flags.AddText(&options->smartLanguage, "language", "", "语种选择");
  flags.AddSwitch(&options->kvEnable, "kv", false, "键值对提取");
  flags.AddSwitch(&options->tableEnable, "table", false, "表格识别");
  flags.AddSwitch(&options->layoutEnable, "layout", false, "版面分析");
  flags.AddSwitch(&options->returnExcel, "return-excel", false, "返回Excel Base64编码(需--table)");
  flags.AddSwitch(&options->formEnable, "form", false, "有线表单识别");
  flags.AddSwitch(&options->formulaEnable, "formula", false, "公式识别(LaTeX输出)");
  flags.AddSwitch(&options->imageLayout, "image-layout", false, "图片二次版面分析");
  // Taken as plain text and handed to the request unparsed.
  flags.AddText(&options->kvMap, "kv-map", "", "KV归一化映射JSON串");
  flags.AddSwitch(&options->eraseSeal, "erase-seal", false, "印章擦除");
  flags.AddSwitch(&options->smartSingleOrient, "single-orientation", false, "单朝向模式");
  flags.AddInteger(&options->smartPdfPage, "pdf-page", 0, "PDF页码");
  flags.AddSwitch(&options->smartCharacterMode, "character-mode", false, "单字符信息");

  // The callback shares ownership of the options but only refers to the settings, which the root
  // keeps and fills later.
  command->set_run([&global, options](platform::cli::Command& self, const platform::cli::Args&) {
    return runSmartDoc(self, global, *options);
  });
  return command;
}

}  // namespace inkwell::cmd
