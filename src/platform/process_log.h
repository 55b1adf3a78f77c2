#pragma once

#include <string>
#include <vector>

#include "platform/process_runner.h"

namespace zembra {

// After the caller has judged a run: the log of a run that succeeded is removed and the
// outcome no longer names it; after a failure the log stays, for the message to name it.
void settleProcessLog(ProcessOutcome& outcome, bool succeeded);

// The lines of a program's log that tell what went wrong ("Error (28): No space left on
// device", "Can't write file. Disk full?"), first ones first, at most a few; progress
// redrawn with carriage returns and backspaces is taken apart, summaries ("Found 1
// error(s)!") are left out. None when the log cannot be read.
std::vector<std::string> errorLinesInLog(const std::string& logFile);

}  // namespace zembra
