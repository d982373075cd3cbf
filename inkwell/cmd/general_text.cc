/*
 * Runs general text recognition as one command: parse, prepare, call, print. NewGeneralTextCmd
 * ties its flags to the fields of one options object, the parser fills those fields, and the run
 * callback passes them to runGeneralText together with the root's shared settings. The first step
 * that fails ends the run with its error, so an answer is printed only after a successful call.
 */
#include "inkwell/cmd/general_text.h"

#include <cstdint>
#include <string>

#include "inkwell/cmd/run_steps.h"

namespace inkwell::cmd {
namespace {

// The flags write straight into these fields through pointers, so the object must stay at one
// address from registration until the run ends.
struct GeneralTextOptions {
  std::string generalImage;
  std::string generalUrl;
  bool detectDirection = false;
  bool quickMode = false;
  bool characterMode = false;
  std::string language;
  bool singleOrientation = false;
  std::int64_t pdfPageNumber = 0;
  bool markdownResult = false;
};

platform::cli::Result runGeneralText(platform::cli::Command& command, const GlobalOptions& global,
                                     const GeneralTextOptions& options) {
  // PrepareRun refuses both inputs together and neither, so below exactly one text is filled: with
  // --image, Url goes out empty.
  auto run = PrepareRun(global, options.generalImage, options.generalUrl);
  if (!run) return tl::unexpected(ToCliError(run.error()));
  const ocr::GeneralTextRequest request{
      .Image = std::move(run->base64),
      .Url = std::move(run->url),
      .DetectDirection = options.detectDirection,
      .QuickMode = options.quickMode,
      .CharacterMode = options.characterMode,
      .Language = options.language,
      .SingleOrientation = options.singleOrientation,
      .PdfPageNumber = options.pdfPageNumber,
      .ReturnMarkdownResult = options.markdownResult,
  };
  auto response = run->client.GeneralText(request);
  if (!response) return tl::unexpected(ToCliError(response.error()));
  return PrintResponse(command, *response);
}

}  // namespace

std::unique_ptr<platform::cli::Command> NewGeneralTextCmd(const GlobalOptions& global) {
  auto command = std::make_unique<platform::cli::Command>("general-text");
  command->set_short("通用文字识别");
  command->set_long("识别图片上的文字信息，返回 JSON 格式的识别结果。");

  // Shared ownership, because the parser fills the fields after this function has returned; the
  // callback's copy keeps them alive.
  auto options = std::make_shared<GeneralTextOptions>();
  platform::cli::FlagSet& flags = command->flags();
  flags.AddText(&options->generalImage, "image", 'i', "", "本地图片/PDF路径");
  flags.AddText(&options->generalUrl, "url", 'u', "", "图片公网URL或Vasket URL");
  flags.AddSwitch(&options->detectDirection, "detect-direction", false, "校正图片倾斜角度");
  flags.AddSwitch(&options->quickMode, "quick-mode", false, "快速模式(单行文字)");
  flags.AddSwitch(&options->characterMode, "character-mode", false, "返回单字符结果");
  flags.AddText(&options->language, "language", "", "语种选择");
  flags.AddSwitch(&options->singleOrientation, "single-orientation", false, "单朝向模式");
  flags.AddInteger(&options->pdfPageNumber, "pdf-page", 0, "PDF页码");
  flags.AddSwitch(&options->markdownResult, "markdown", false, "返回Markdown拼接结果");

  // The settings are captured by reference since they are still unparsed here; a copy would freeze
  // them at their empty starting values.
  command->set_run([&global, options](platform::cli::Command& self, const platform::cli::Args&) {
    return runGeneralText(self, global, *options);
  });
  return command;
}

}  // namespace inkwell::cmd
