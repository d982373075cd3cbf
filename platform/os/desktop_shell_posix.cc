#include "platform/os/os.h"

namespace platform::os {

// Only a Windows console can be owned by the desktop shell; here a terminal or a parent process
// always started us.
bool IsStartedFromDesktopShell() { return false; }

}  // namespace platform::os
