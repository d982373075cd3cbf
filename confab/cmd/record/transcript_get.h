// "record transcript-get": the paragraphs of a recording's transcript, from a given one on.
#pragma once

#include <memory>
#include <string>

#include "confab/internal/cmdutil/leaf/leaf.h"

namespace confab::cmd::record {

struct TranscriptsGetOptions {
  internal::Confab* confab = nullptr;
  std::string RecordFileID;
  std::string MeetingID;
  std::string Pid;
  std::string Limit;

  internal::cmdutil::leaf::Status Run(platform::cli::Command& cmd, const platform::cli::Args& args);
};

std::unique_ptr<platform::cli::Command> newTranscriptGetCmd(internal::Confab& confab);

}  // namespace confab::cmd::record
