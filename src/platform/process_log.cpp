/*
 * Drops the log of a successful run; a failed deletion is ignored and the name cleared anyway.
 */
#include "platform/process_log.h"

#include <filesystem>

namespace zembra {

void settleProcessLog(ProcessOutcome& outcome, bool succeeded) {
    if (!succeeded || outcome.logFile.empty()) {
        return;
    }
    std::error_code ignored;
    std::filesystem::remove(outcome.logFile, ignored);
    outcome.logFile.clear();
}

}  // namespace zembra
