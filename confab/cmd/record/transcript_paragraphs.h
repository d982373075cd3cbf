// "record transcript-paragraphs": the paragraph list of a recording's transcript.
#pragma once

#include <memory>
#include <string>

#include "confab/internal/cmdutil/leaf/leaf.h"

namespace confab::cmd::record {

struct TranscriptsParagraphsOptions {
  internal::Confab* confab = nullptr;
  std::string RecordFileID;
  std::string MeetingID;

  internal::cmdutil::leaf::Status Run(platform::cli::Command& cmd, const platform::cli::Args& args);
};

std::unique_ptr<platform::cli::Command> newTranscriptParagraphsCmd(internal::Confab& confab);

}  // namespace confab::cmd::record
