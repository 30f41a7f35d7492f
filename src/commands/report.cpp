// The share report written as an XLSX workbook.
#include "commands/report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "api/json_read.h"
#include "api/text.h"
#include "commands/registry.h"
#include "core/classic_locale.h"
#include "core/file_replace.h"
#include "core/path_grants.h"
#include "core/thread_pool.h"
#include "core/uuid.h"

namespace palvoria {

namespace {

// Longest sheet name kept, counted in code points. safe_sheet_name truncates to this and also
// keeps numbered duplicates within it.
constexpr std::size_t kMaxSheetName = 31;
// Bounds for a column's width, applied to its longest cell's code-point count. A longest cell of 4
// code points still gets 10; one of 80 gets 60.
constexpr double kMinWidth = 10;
constexpr double kMaxWidth = 60;

// Decodes UTF-8 into code points. An ill-formed sequence becomes U+FFFD instead of stopping the
// decode, and U8_NEXT always advances i, so the loop ends on any input.
std::vector<char32_t> code_points(std::string_view text) {
    std::vector<char32_t> out;
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        UChar32 c = 0;
        U8_NEXT(s, i, length, c);
        out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
    }
    return out;
}

// Encodes the first `count` code points back into UTF-8, capped at the vector's length. The 4-byte
// buffer fits the longest UTF-8 sequence.
std::string utf8_of(const std::vector<char32_t>& cps, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < std::min(count, cps.size()); ++i) {
        char buffer[4];
        std::int32_t n = 0;
        U8_APPEND_UNSAFE(buffer, n, static_cast<UChar32>(cps[i]));
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

// Case-folds one code point at a time with simple folding, so the result has as many code points
// as the input.
std::u32string folded(std::string_view text) {
    std::u32string out;
    for (char32_t c : code_points(text)) {
        out.push_back(static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT)));
    }
    return out;
}

// True when `name` equals any earlier name after folding. Example: "Users" and "USERS" count as
// the same sheet name.
bool is_given(const std::string& name, const std::vector<std::string>& given) {
    auto key = folded(name);
    return std::any_of(given.begin(), given.end(), [&](const std::string& g) { return folded(g) == key; });
}

std::vector<std::string> read_strings(const json_read::Value& v) {
    return v.elements([](const json_read::Value& e) { return e.as_string(); });
}

// A sheet needs name, headers and rows. Rows may differ in length from the headers and from each
// other; build_workbook copes with both.
ReportSheet read_report_sheet(const json_read::Value& v) {
    auto r = v.record("struct ReportSheet");
    ReportSheet sheet;
    sheet.name = r.required<std::string>("name");
    sheet.headers = r.required_with("headers", read_strings);
    sheet.rows = r.required_with("rows", json_read::array_of(read_strings));
    return sheet;
}

// Frees a workbook that is never closed, as after a layout failure. finish_file releases the
// pointer before workbook_close, which frees the workbook itself.
struct WorkbookDeleter {
    void operator()(lxw_workbook* wb) const { lxw_workbook_free(wb); }
};
using WorkbookPtr = std::unique_ptr<lxw_workbook, WorkbookDeleter>;

AppError writer_error(lxw_error e) {
    return AppError::ReportWriteFailed(lxw_strerror(e));
}

AppError system_error(int err) {
    return AppError::ReportWriteFailed(std::strerror(err));
}

// Lays out every sheet; nothing is written to disk yet.
Result<void> build_workbook(lxw_workbook* wb, const ShareReport& report) {
    // One bold format, shared by every sheet's header row.
    lxw_format* bold = workbook_add_format(wb);
    if (!bold) return writer_error(LXW_ERROR_MEMORY_MALLOC_FAILED);
    format_set_bold(bold);

    std::vector<std::string> given;
    for (const auto& sheet : report.sheets) {
        // `given` collects every name chosen so far, so sheets named alike get distinct names
        // before the writer validates them.
        std::string name = safe_sheet_name(sheet.name, given);
        lxw_error invalid = workbook_validate_sheet_name(wb, name.c_str());
        if (invalid != LXW_NO_ERROR) return writer_error(invalid);
        lxw_worksheet* ws = workbook_add_worksheet(wb, name.c_str());
        if (!ws) return writer_error(LXW_ERROR_MEMORY_MALLOC_FAILED);

        // Widths start with one slot per header and grow when a row has more cells than headers.
        std::vector<std::size_t> widths(sheet.headers.size(), 0);
        auto measure = [&](std::size_t col, const std::string& text) {
            if (widths.size() <= col) widths.resize(col + 1, 0);
            widths[col] = std::max(widths[col], count_code_points(text));
        };
        auto write = [&](std::size_t row, std::size_t col, const std::string& text,
                         lxw_format* format) -> Result<void> {
            // A cell beyond the writer's last row or column is refused up front as out of range.
            if (row > LXW_ROW_MAX - 1 || col > LXW_COL_MAX - 1) {
                return writer_error(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE);
            }
            // Always a string cell: "=1+1" stays text.
            lxw_error e = worksheet_write_string(ws, static_cast<lxw_row_t>(row),
                                                 static_cast<lxw_col_t>(col), text.c_str(), format);
            if (e != LXW_NO_ERROR) return writer_error(e);
            measure(col, text);
            return ok();
        };

        // Without headers the data rows start at the top row; otherwise they start below the bold
        // header row.
        std::size_t first_row = sheet.headers.empty() ? 0 : 1;
        for (std::size_t c = 0; c < sheet.headers.size(); ++c) {
            PALVORIA_CHECK(write(0, c, sheet.headers[c], bold));
        }
        for (std::size_t r = 0; r < sheet.rows.size(); ++r) {
            for (std::size_t c = 0; c < sheet.rows[r].size(); ++c) {
                PALVORIA_CHECK(write(first_row + r, c, sheet.rows[r][c], nullptr));
            }
        }
        // Example: a column whose longest cell, header included, has 25 code points gets width 25.
        // A column whose header is empty and which has no cells gets 10.
        for (std::size_t c = 0; c < widths.size(); ++c) {
            double width = std::clamp(static_cast<double>(widths[c]), kMinWidth, kMaxWidth);
            auto col = static_cast<lxw_col_t>(c);
            lxw_error e = worksheet_set_column(ws, col, col, width, nullptr);
            if (e != LXW_NO_ERROR) return writer_error(e);
        }
    }
    return ok();
}

// The temporary file, claimed before anything is laid out: a new regular
// file (O_EXCL|O_NOFOLLOW, so a name or link planted there is refused). The
// writer reaches it through the descriptor's own /proc entry, so it writes
// into this very file even if the name is swapped meanwhile; the rename then
// checks the name still is this file. Removed unless committed.
class ClaimedTemp {
public:
    explicit ClaimedTemp(std::string temp) : temp_(std::move(temp)) {}
    ~ClaimedTemp() {
        if (fd_ >= 0) {
            ::close(fd_);
            ::unlink(temp_.c_str());
        }
    }
    ClaimedTemp(const ClaimedTemp&) = delete;
    ClaimedTemp& operator=(const ClaimedTemp&) = delete;

    // O_EXCL makes the open fail if anything already has this name. The /proc path is used only
    // when it leads to the same device and inode as the descriptor. Otherwise, as when /proc is
    // not mounted, the writer gets the plain temporary name.
    Result<void> claim() {
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd_ < 0) return system_error(errno);
        const std::string own = "/proc/self/fd/" + std::to_string(fd_);
        struct stat through {};
        struct stat created {};
        const bool reachable = ::stat(own.c_str(), &through) == 0 && ::fstat(fd_, &created) == 0 &&
                               through.st_dev == created.st_dev && through.st_ino == created.st_ino;
        writer_name_ = reachable ? own : temp_;
        return ok();
    }
    const std::string& writer_name() const { return writer_name_; }
    const std::string& temp() const { return temp_; }

    // Renames the written file over the target; the descriptor is closed
    // and, on failure, the temporary name removed either way.
    Result<void> commit(const std::string& target) {
        // fd_ is cleared before replace_with_temp runs. The destructor then neither closes the
        // descriptor a second time nor unlinks a name that may by now be the target.
        const int fd = fd_;
        fd_ = -1;
        if (const int err = replace_with_temp(fd, temp_, target); err != 0) return system_error(err);
        return ok();
    }

private:
    std::string temp_;
    std::string writer_name_;
    int fd_ = -1;
};

// Serialises the laid-out workbook into the claimed temporary file and
// renames it over `target`. The temporary file never outlives a failure.
Result<void> finish_file(WorkbookPtr wb, ClaimedTemp& temp, const std::string& target) {
    lxw_error closed = LXW_NO_ERROR;
    int err = 0;
    {
        // The writer prints widths and margins with "%.16G", which follows
        // the desktop's locale: "10,7109375" is no number to a spreadsheet.
        ClassicLocaleScope classic_numbers;
        closed = workbook_close(wb.release());  // frees the workbook
        // errno is read straight after workbook_close, before any later call can overwrite it.
        err = errno;
    }
    if (closed != LXW_NO_ERROR) {
        // Only when the file or the writer's temporary file could not be created is the system's
        // reason appended. Other writer errors carry the writer's text alone.
        if (closed == LXW_ERROR_CREATING_XLSX_FILE || closed == LXW_ERROR_CREATING_TMPFILE) {
            return AppError::ReportWriteFailed(std::string(lxw_strerror(closed)) + ": " + std::strerror(err));
        }
        return writer_error(closed);
    }
    return temp.commit(target);
}

}  // namespace

// Reads the `report` argument. A decoding failure becomes ArgTypeError with the reader's
// description.
ShareReport read_share_report(const Json& value) {
    auto decoded = json_read::decode_json(value, [](const json_read::Value& v) {
        auto r = v.record("struct ShareReport");
        ShareReport report;
        report.sheets = r.required_with("sheets", json_read::array_of(read_report_sheet));
        return report;
    });
    if (!decoded.ok()) throw ArgTypeError(decoded.error().text());
    return std::move(decoded).value();
}

// Order matters. First truncate to 31 code points and replace the characters a sheet name cannot
// hold with '_'. Then strip apostrophes at both ends, and fall back to "Sheet" when only white
// space remains. Last, add " (2)", " (3)" and so on until no earlier name matches regardless of
// case. Example: "[Q1]" becomes "_Q1_", and "users" after "Users" becomes "users (2)".
std::string safe_sheet_name(std::string_view name, std::vector<std::string>& given) {
    auto cps = code_points(name);
    if (cps.size() > kMaxSheetName) cps.resize(kMaxSheetName);
    for (auto& c : cps) {
        if (c == U'*' || c == U'/' || c == U':' || c == U'?' || c == U'[' || c == U'\\' || c == U']') c = U'_';
    }
    while (!cps.empty() && cps.front() == U'\'') cps.erase(cps.begin());
    while (!cps.empty() && cps.back() == U'\'') cps.pop_back();
    // An empty list also counts as blank, so a name made only of apostrophes becomes "Sheet".
    bool blank = std::all_of(cps.begin(), cps.end(), [](char32_t c) { return is_unicode_white_space(c); });
    if (blank) cps = {U'S', U'h', U'e', U'e', U't'};

    std::string result = utf8_of(cps, cps.size());
    for (unsigned n = 2; is_given(result, given); ++n) {
        std::string suffix = " (" + std::to_string(n) + ")";
        // Leaves room for the suffix. Example: a 31-code-point name keeps its first 27 code points
        // plus " (2)", still 31 in all.
        result = utf8_of(cps, kMaxSheetName - suffix.size()) + suffix;
    }
    given.push_back(result);
    return result;
}

// Refuses an empty path, one containing a NUL byte, or one with no file name, such as a path
// ending in a separator. The temporary file gets a hidden name with a random id in the target's
// directory. It is claimed before the workbook is laid out. Layout runs on the calling thread;
// only serialisation and the rename run on a blocking worker.
Result<void> write_share_report(const std::string& path, const ShareReport& report) {
    std::filesystem::path target(path);
    if (path.empty() || path.find('\0') != std::string::npos || !target.has_filename()) {
        return AppError::ReportWriteFailed("not a file path");
    }
    std::string temp =
        (target.parent_path() / ("." + target.filename().string() + "." + Uuid::random_v4().to_string() + ".partial"))
            .string();

    // Shared with the worker's closure, so the temporary file stays owned until both sides are
    // done. Whichever side drops it last removes the file, unless it was committed.
    auto claimed = std::make_shared<ClaimedTemp>(std::move(temp));
    PALVORIA_CHECK(claimed->claim());
    WorkbookPtr wb(workbook_new(claimed->writer_name().c_str()));
    if (!wb) return writer_error(LXW_ERROR_MEMORY_MALLOC_FAILED);
    // On a layout failure, wb and claimed go out of scope here, which frees the workbook and
    // removes the temporary file.
    PALVORIA_CHECK(build_workbook(wb.get(), report));

    // The move-only workbook pointer is wrapped in a shared_ptr, so the closure holds no move-only
    // capture.
    auto written = run_blocking("report write", [wb = std::make_shared<WorkbookPtr>(std::move(wb)), claimed,
                                                 path]() mutable -> Result<void> {
        return finish_file(std::move(*wb), *claimed, path);
    });
    // An error of kind Other from the worker is reported as a failed background task. Any other
    // error is returned as it is.
    if (!written.ok() && written.error().kind() == ErrorKind::Other) {
        return AppError::ReportWriteFailed("background task failed");
    }
    return written;
}

// ------------------------------------------------------------ command

CommandOutcome cmd_export_share_report(AppState& /*state*/, const Args& args) {
    // Both arguments are read before the grant check, so a malformed report is rejected even when
    // the path is not granted.
    auto path = args.string("path");
    auto report = args.decode<ShareReport>("report", read_share_report);
    if (!path_grants().granted(path, GrantUse::Write)) return AppError::ReportWriteFailed(kPathNotGranted);
    return write_share_report(path, report);
}

}  // namespace palvoria
