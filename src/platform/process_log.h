#pragma once

#include "platform/process_runner.h"

namespace zembra {

// After the caller has judged a run: the log of a run that succeeded is removed and the
// outcome no longer names it; after a failure the log stays, for the message to name it.
void settleProcessLog(ProcessOutcome& outcome, bool succeeded);

}  // namespace zembra
