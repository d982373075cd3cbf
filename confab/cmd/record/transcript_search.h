// "record transcript-search": the places of a text in a recording's transcript.
#pragma once

#include <memory>
#include <string>

#include "confab/internal/cmdutil/leaf/leaf.h"

namespace confab::cmd::record {

struct TranscriptsSearchOptions {
  internal::Confab* confab = nullptr;
  std::string RecordFileID;
  std::string MeetingID;
  std::string Text;

  internal::cmdutil::leaf::Status Run(platform::cli::Command& cmd, const platform::cli::Args& args);
};

std::unique_ptr<platform::cli::Command> newTranscriptSearchCmd(internal::Confab& confab);

}  // namespace confab::cmd::record
