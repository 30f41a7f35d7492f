#pragma once
// The share report as an XLSX workbook: the sheet-name rule and the writer
// behind export_share_report.

#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace palvoria {

struct ReportSheet {
    std::string name;
    std::vector<std::string> headers;
    std::vector<std::vector<std::string>> rows;
};

struct ShareReport {
    std::vector<ReportSheet> sheets;
};

// "struct ShareReport" / "struct ReportSheet": every key required, strings
// only; throws ArgTypeError with the reader's message otherwise.
ShareReport read_share_report(const Json& value);

// A worksheet name spreadsheet programs accept: the first 31 characters,
// "*/:?[\]" replaced by "_", apostrophes at both ends removed, "Sheet" for a
// blank name, and " (2)", " (3)", … for a name already `given` (compared
// without regard to letter case, as spreadsheet programs do). The name is
// added to `given`.
std::string safe_sheet_name(std::string_view name, std::vector<std::string>& given);

// Builds the workbook (bold header row, text cells only, column widths
// 10–60 characters) and writes it to `path` through a temporary file in the
// same folder, renamed into place; a failure leaves an existing file at
// `path` untouched and removes the temporary file. Every failure is
// ReportWriteFailed. `path` is not checked against the dialog grants here.
Result<void> write_share_report(const std::string& path, const ShareReport& report);

}  // namespace palvoria
