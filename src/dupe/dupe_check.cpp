#include "dupe/dupe_check.h"

namespace zembra {

std::optional<DupeCheckMode> parseDupeCheckMode(std::string_view value) {
    if (value.empty() || value == "stop") {
        return DupeCheckMode::Stop;
    }
    if (value == "warn") {
        return DupeCheckMode::Warn;
    }
    return std::nullopt;
}

DupeCheckReport checkBeforePacking(const DupeAccount& account, std::string_view releaseName,
                                   DupeCheckMode mode, StatementCanceller* canceller) {
    DupeCheckReport report;
    const std::string quoted = "\"" + std::string(releaseName) + "\"";
    DupeSearchResult result = checkReleaseName(account, releaseName, canceller);
    if (result.cancelled) {
        report.failed = report.stop = report.cancelled = true;
        report.lines.push_back("Dupe check interrupted; nothing was made.");
        return report;
    }
    if (!result.failure.empty()) {
        report.failed = true;
        report.stop = mode == DupeCheckMode::Stop;
        const std::string reason = result.failure.starts_with("Dupe check failed: ")
                                       ? result.failure
                                       : "Dupe check failed: " + result.failure;
        report.lines.push_back(reason);
        report.lines.push_back(report.stop
                                   ? "Nothing was made; --dupe-check=warn goes on after a failed "
                                     "check."
                                   : "Going on without a dupe check (--dupe-check=warn).");
        return report;
    }
    report.dupes = std::move(result.hits);
    if (report.dupes.empty()) {
        report.lines.push_back("Dupe check: " + quoted + " is not in the dupe database.");
        return report;
    }
    report.stop = true;
    report.lines.push_back("Dupe check: " + quoted + " is a dupe, released before as:");
    for (const DupeHit& hit : report.dupes) {
        report.lines.push_back("  " + (hit.date.empty() ? std::string("(no date)") : hit.date) +
                               "  " + hit.name);
    }
    return report;
}

}  // namespace zembra
