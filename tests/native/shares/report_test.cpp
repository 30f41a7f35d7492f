// The XLSX share report: sheet names, and workbooks read back from disk by
// unzip (the XML parts a spreadsheet program reads).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>

#include "commands/report.h"
#include "core/path_grants.h"
#include "core/uuid.h"
#include "harness.h"
#include "support/decimal_comma.h"

namespace palvoria::shares_test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

class TempDir {
public:
    // Each test gets its own empty directory under the system temp directory, named with a random
    // UUID so parallel runs do not collide; the destructor deletes it with everything inside.
    TempDir() : path_(fs::temp_directory_path() / ("palvoria-report-" + Uuid::random_v4().to_string())) {
        fs::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of the destructor; a
        // directory that cannot be removed is simply left behind.
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }
    // Lists the directory's entry names, sorted, so a test can assert that a write left exactly
    // the expected files and no stray temporary file beside them.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(path_)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    fs::path path_;
};

// What a shell command writes to its standard output.
std::string output_of(const std::string& command) {
    // Runs the command through the shell and reads all of its standard output in 4096-byte chunks.
    // It returns an empty string when the pipe cannot be opened, and it does not check the
    // command's exit status.
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return {};
    std::string out;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

// One part of the zip archive, through the unzip program.
std::string zip_part(const fs::path& file, const std::string& part) {
    // unzip -p prints the named entry to standard output and its errors go to /dev/null. A missing
    // part therefore reads as an empty string, and the assertions that follow fail on the content,
    // not here.
    return output_of("unzip -p '" + file.string() + "' '" + part + "' 2>/dev/null");
}

// Collects capture group 1 of every non-overlapping match, in order, so each pattern passed in
// must have exactly one group holding the wanted text. For example, "<sheet name=\"([^\"]*)\""
// yields just the sheet names.
std::vector<std::string> matches(const std::string& text, const std::string& pattern) {
    std::vector<std::string> out;
    std::regex re(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it) {
        out.push_back((*it)[1].str());
    }
    return out;
}

std::string file_text(const fs::path& p) {
    // Binary mode keeps the bytes exactly as stored, which matters when the first two bytes of a
    // zip file are compared.
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// All names go through one shared list, given, in which safe_sheet_name records each name it hands
// out, so later calls treat the earlier names as taken.
TEST(SafeSheetName, CleaningAndSuffixes) {
    std::vector<std::string> given;
    std::string forty(40, 'x');
    // Traced: "/", ":", "?", "*", "[", "]" and "\\" become "_", so "a/b" gives "a_b" and "*[]\\"
    // gives "____". Apostrophes at either end are stripped, giving "Q3" and "x'y" while the inner
    // one stays. A blank or emptied name becomes "Sheet", and the spaces in " pad " are kept.
    const char* inputs[] = {"a/b", "'Q3'", "  ", "''", "a:b", "a?b", "a_b", "Grid", "grid", "GRID",
                            " pad ", "*[]\\", "''x'y''"};
    std::vector<std::string> out;
    for (const char* in : inputs) out.push_back(safe_sheet_name(in, given));
    out.push_back(safe_sheet_name(forty, given));
    out.push_back(safe_sheet_name(forty, given));
    // Clashes ignore case. "a:b", "a?b" and "a_b" all clean to "a_b" and get " (2)", " (3)" and "
    // (4)"; "grid" and "GRID" clash with "Grid". A 40-character name is cut to 31, and its repeat
    // is cut to 27 so the 4-character " (2)" still fits within 31.
    EXPECT_THAT(out, ElementsAre("a_b", "Q3", "Sheet", "Sheet (2)", "a_b (2)", "a_b (3)", "a_b (4)", "Grid",
                                 "grid (2)", "GRID (3)", " pad ", "____", "x'y", std::string(31, 'x'),
                                 std::string(27, 'x') + " (2)"));
    // The list holds every returned name in call order, suffixed forms included.
    EXPECT_EQ(given, out);

    // Characters are code points, never cut inside one.
    std::vector<std::string> fresh;
    std::string accents;
    // Each "é" is two bytes of UTF-8, so 35 of them make 70 bytes. Cutting to 31 code points gives
    // 62 bytes, and the suffixed repeat keeps 27 code points, which is 54 bytes.
    for (int i = 0; i < 35; ++i) accents += "é";
    std::string once = safe_sheet_name(accents, fresh);
    std::string twice = safe_sheet_name(accents, fresh);
    EXPECT_EQ(once.size(), 31u * 2);
    EXPECT_EQ(twice, accents.substr(0, 27 * 2) + " (2)");
    // Letter case beyond ASCII counts as the same name too.
    EXPECT_EQ(safe_sheet_name("ÁRVÍZTŰRŐ", fresh), "ÁRVÍZTŰRŐ");
    // The uppercase accented name is taken first, so its lowercase form clashes and gets a suffix.
    EXPECT_EQ(safe_sheet_name("árvíztűrő", fresh), "árvíztűrő (2)");
    // Blank beyond ASCII is blank.
    EXPECT_EQ(safe_sheet_name("\u3000\u00a0", fresh), "Sheet");
}

// Four sheets exercise one report: data with a ragged row and a formula-like string, a sheet
// without headers, a name that clashes by case with the first sheet, and an over-long header.
TEST(ShareReportFile, SheetsCellsStylesAndWidths) {
    TempDir dir;
    fs::path file = dir.path() / "permission-report-2026-12-17.xlsx";
    ShareReport report;
    // The second data row has three cells against two headers, so a column C exists for that row
    // alone.
    report.sheets.push_back({"Shares", {"Library", "Owner"}, {{"Docs", "=1+1"}, {"A very long name", "b", "extra"}}});
    report.sheets.push_back({"Coverage", {}, {{"Created", "today"}, {"Libraries scanned", "3"}}});
    report.sheets.push_back({"shares", {"Only header"}, {}});
    report.sheets.push_back({"Wide", {std::string(200, 'w'), "abcd"}, {}});
    auto written = write_share_report(file.string(), report);
    ASSERT_TRUE(written.ok()) << error_debug(written.error());
    // Only the target name may exist afterwards, so no temporary file used while writing may
    // remain.
    EXPECT_THAT(dir.names(), ElementsAre(file.filename().string()));

    auto workbook = zip_part(file, "xl/workbook.xml");
    // Sheet names are cleaned and deduplicated as in the test above, so "shares" clashes with
    // "Shares" and becomes "shares (2)".
    EXPECT_THAT(matches(workbook, "<sheet name=\"([^\"]*)\""),
                ElementsAre("Shares", "Coverage", "shares (2)", "Wide"));

    auto strings = zip_part(file, "xl/sharedStrings.xml");
    // A cell text starting with "=" is stored as a plain shared string, so a spreadsheet shows the
    // text rather than computing 2.
    EXPECT_THAT(strings, HasSubstr("<t>=1+1</t>"));

    // Sheet 1: the header cells carry the bold style, data cells none; all
    // cells are shared strings (t="s"), none a formula.
    auto sheet1 = zip_part(file, "xl/worksheets/sheet1.xml");
    // Cells are listed row by row. The third row's extra cell adds only C3, and no empty cells are
    // written to fill the shorter rows out.
    EXPECT_THAT(matches(sheet1, "<c r=\"([A-Z]+[0-9]+)\""), ElementsAre("A1", "B1", "A2", "B2", "A3", "B3", "C3"));
    // Style index 1 is the bold header style defined in styles.xml.
    EXPECT_THAT(matches(sheet1, "<c r=\"A1\" s=\"([0-9]+)\" t=\"s\""), ElementsAre("1"));
    // The optional group matches nothing for B2, so the single capture is empty: a data cell
    // carries no style attribute.
    EXPECT_THAT(matches(sheet1, "<c r=\"B2\"( s=\"[0-9]+\")? t=\"s\""), ElementsAre(""));
    EXPECT_THAT(sheet1, Not(HasSubstr("<f>")));
    // Widths: column A holds 16 characters, B "Owner" (5 → 10), C "extra" (5 → 10).
    EXPECT_THAT(matches(sheet1, "<col min=\"([0-9]+)\""), ElementsAre("1", "2", "3"));
    // A column's width is its longest cell, header and data alike, with a floor of 10 and the
    // fraction .7109375 added. "A very long name" has 16 characters, giving 16.7109375.
    EXPECT_THAT(sheet1, HasSubstr("<col min=\"1\" max=\"1\" width=\"16.7109375\""));
    EXPECT_THAT(sheet1, HasSubstr("<col min=\"2\" max=\"2\" width=\"10.7109375\""));
    EXPECT_THAT(sheet1, HasSubstr("<col min=\"3\" max=\"3\" width=\"10.7109375\""));

    // A sheet without headers starts at A1 and has no bold cell.
    auto sheet2 = zip_part(file, "xl/worksheets/sheet2.xml");
    EXPECT_THAT(matches(sheet2, "<c r=\"([A-Z]+[0-9]+)\""), ElementsAre("A1", "B1", "A2", "B2"));
    EXPECT_THAT(sheet2, Not(HasSubstr(" s=\"1\"")));

    // A sheet with headers but no rows holds only its header row.
    auto sheet3 = zip_part(file, "xl/worksheets/sheet3.xml");
    EXPECT_THAT(matches(sheet3, "<c r=\"([A-Z]+[0-9]+)\""), ElementsAre("A1"));

    auto sheet4 = zip_part(file, "xl/worksheets/sheet4.xml");
    // The 200-character header is capped at 60, while the 4-character "abcd" gets the floor of 10.
    EXPECT_THAT(sheet4, HasSubstr("<col min=\"1\" max=\"1\" width=\"60.7109375\""));
    EXPECT_THAT(sheet4, HasSubstr("<col min=\"2\" max=\"2\" width=\"10.7109375\""));

    // The header style is the default font made bold.
    auto styles = zip_part(file, "xl/styles.xml");
    EXPECT_THAT(styles, HasSubstr("<b/>"));
}

// A Hungarian or Romanian desktop writes "0,7" where the workbook's XML
// needs "0.7" (widths, margins): the numbers stay numbers, and a real
// spreadsheet reader (openpyxl) loads them as such.
TEST(ShareReportFile, NumbersStayNumbersUnderADecimalCommaLocale) {
    // The guard switches the process to a decimal comma locale for the test's lifetime. An empty
    // name means neither locale could be set, so the test is skipped rather than passing without
    // the locale in force.
    testing::DecimalCommaLocale comma;
    if (comma.name().empty()) GTEST_SKIP() << "neither hu_HU.UTF-8 nor ro_RO.UTF-8 is installed";
    TempDir dir;
    fs::path file = dir.path() / "report.xlsx";
    ShareReport report;
    // "1,5" is cell text, not a number, so it must reach the reader unchanged.
    report.sheets.push_back({"Shares", {"Library", "Owner"}, {{"A very long name", "1,5"}}});
    auto written = write_share_report(file.string(), report);
    ASSERT_TRUE(written.ok()) << error_debug(written.error());

    auto sheet = zip_part(file, "xl/worksheets/sheet1.xml");
    // The width matches the one written under the default locale, with a point before the
    // fraction.
    EXPECT_THAT(sheet, HasSubstr("<col min=\"1\" max=\"1\" width=\"16.7109375\""));
    EXPECT_THAT(sheet, HasSubstr("<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\""));
    // No attribute of any part holds a number with a decimal comma.
    for (const auto& part : matches(output_of("unzip -Z1 '" + file.string() + "'"), "([^\n]+)")) {
        // Every part listed by unzip -Z1 is scanned for attribute values shaped like a number with
        // a comma. Cell text sits in element content, so the "1,5" cell does not trip this check.
        EXPECT_THAT(matches(zip_part(file, part), "=\"(-?[0-9]+,[0-9]+)\""), ElementsAre()) << part;
    }

    // The system's Python: openpyxl comes from Debian (scripts/install-deps.sh).
    const std::string read_back = output_of(
        "/usr/bin/python3 -c 'import sys, openpyxl; ws = openpyxl.load_workbook(sys.argv[1])[\"Shares\"]; "
        "print(ws.column_dimensions[\"A\"].width, ws.page_margins.left, ws.page_margins.top, ws[\"B2\"].value)' '" +
        file.string() + "' 2>&1");
    // openpyxl reading the width and margins as floats shows they parse as numbers, and the cell
    // comes back as the string 1,5. Because of 2>&1, a Python error lands in the compared string
    // and shows in the failure message.
    EXPECT_EQ(read_back, "16.7109375 0.7 0.75 1,5\n");
}

TEST(ShareReportFile, FailuresLeaveTheOldFileAndNoTemporaryFile) {
    TempDir dir;
    fs::path file = dir.path() / "report.xlsx";
    { std::ofstream(file) << "previous report"; }

    ShareReport too_long;
    // One cell of 32,768 characters is one more than the limit the error names, so the write must
    // fail before anything is replaced.
    too_long.sheets.push_back({"S", {"h"}, {{std::string(32768, 'x')}}});
    auto e = write_share_report(file.string(), too_long);
    ASSERT_FALSE(e.ok());
    EXPECT_EQ(e.error().kind(), ErrorKind::ReportWriteFailed);
    EXPECT_THAT(e.error().text(), HasSubstr("32,767"));
    // The old content is still there, so the target is replaced only after a whole new workbook
    // has been written.
    EXPECT_EQ(file_text(file), "previous report");
    // No temporary file is left beside the target after the failure.
    EXPECT_THAT(dir.names(), ElementsAre("report.xlsx"));

    ShareReport fine;
    fine.sheets.push_back({"S", {"h"}, {{"v"}}});
    // A missing parent directory fails with the system's error text.
    e = write_share_report((dir.path() / "missing" / "r.xlsx").string(), fine);
    ASSERT_FALSE(e.ok());
    EXPECT_EQ(e.error().kind(), ErrorKind::ReportWriteFailed);
    EXPECT_EQ(e.error().text(), "No such file or directory");
    // A parent that is a regular file (works as root, unlike permissions).
    e = write_share_report((file / "r.xlsx").string(), fine);
    ASSERT_FALSE(e.ok());
    EXPECT_EQ(e.error().text(), "Not a directory");
    EXPECT_THAT(dir.names(), ElementsAre("report.xlsx"));

    // A successful write replaces the old file whole.
    ASSERT_TRUE(write_share_report(file.string(), fine).ok());
    // "PK" is the zip signature, so the old text file was replaced whole by the workbook.
    EXPECT_EQ(file_text(file).substr(0, 2), "PK");
    EXPECT_THAT(dir.names(), ElementsAre("report.xlsx"));
}

mode_t current_umask() {
    // umask cannot be read without setting it, so it is set to 0 and the returned old mask is put
    // straight back.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

TEST(ShareReportFile, AReplacedFileKeepsItsPermissionBits) {
    TempDir dir;
    ShareReport fine;
    fine.sheets.push_back({"S", {"h"}, {{"v"}}});
    // Each mode, including one with execute bits, is applied to an existing file before the report
    // overwrites it.
    for (const mode_t old_mode : {mode_t{0600}, mode_t{0640}, mode_t{0604}, mode_t{0755}}) {
        fs::path file = dir.path() / "private.xlsx";
        { std::ofstream(file) << "old"; }
        ASSERT_EQ(::chmod(file.c_str(), old_mode), 0);
        ASSERT_TRUE(write_share_report(file.string(), fine).ok());
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        // Only the permission and special bits are compared; the file-type bits of st_mode are
        // masked off.
        EXPECT_EQ(st.st_mode & 07777, old_mode) << std::oct << old_mode;
        EXPECT_EQ(file_text(file).substr(0, 2), "PK");
    }
    // A new file gets the usual default.
    fs::path fresh = dir.path() / "new.xlsx";
    ASSERT_TRUE(write_share_report(fresh.string(), fine).ok());
    struct stat st {};
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    // A file that did not exist gets 0644 less the process umask: a umask of 022 gives 0644 and
    // 077 gives 0600.
    EXPECT_EQ(st.st_mode & 07777, 0644 & ~current_umask());
    EXPECT_THAT(dir.names(), ElementsAre("new.xlsx", "private.xlsx"));
}

TEST(ShareReportFile, ADirectoryAtTheTargetLeavesNoTemporaryFile) {
    TempDir dir;
    // A directory holds the target name, so replacing it must fail.
    fs::create_directory(dir.path() / "taken.xlsx");
    ShareReport fine;
    fine.sheets.push_back({"S", {"h"}, {{"v"}}});
    auto e = write_share_report((dir.path() / "taken.xlsx").string(), fine);
    ASSERT_FALSE(e.ok());
    EXPECT_EQ(e.error().kind(), ErrorKind::ReportWriteFailed);
    EXPECT_THAT(dir.names(), ElementsAre("taken.xlsx"));
    // The directory stays empty: nothing was written into it, and no temporary file remains in the
    // parent.
    EXPECT_TRUE(fs::is_empty(dir.path() / "taken.xlsx"));
}

TEST(ExportShareReport, OnlyAPathChosenInASaveDialogAndStrictArguments) {
    TempDir dir;
    Harness h(false);
    std::string path = (dir.path() / "granted.xlsx").string();
    Json report = {{"sheets", Json::array({{{"name", "S"}, {"headers", {"h"}}, {"rows", Json::array({{"a", "b"}})}}})}};

    // Without any grant for the path, the command refuses with kPathNotGranted and writes nothing.
    auto e = error_of(h.run(cmd_export_share_report, "export_share_report", {{"path", path}, {"report", report}}));
    EXPECT_EQ(e.kind(), ErrorKind::ReportWriteFailed);
    EXPECT_EQ(e.text(), kPathNotGranted);
    // A read grant is not enough to write the report.
    path_grants().grant(path, GrantUse::Read);
    e = error_of(h.run(cmd_export_share_report, "export_share_report", {{"path", path}, {"report", report}}));
    EXPECT_EQ(e.text(), kPathNotGranted);
    EXPECT_FALSE(fs::exists(path));

    // Only a write grant, the kind a save dialog records, lets the export proceed, and the command
    // then returns null.
    path_grants().grant(path, GrantUse::Write);
    EXPECT_EQ(result_of(h.run(cmd_export_share_report, "export_share_report", {{"path", path}, {"report", report}})),
              nullptr);
    // B2 holds the data row's second cell, so the rows were written below the header.
    EXPECT_THAT(zip_part(path, "xl/worksheets/sheet1.xml"), HasSubstr("<c r=\"B2\""));

    // A number where a cell string is expected is rejected as an argument error naming the report
    // field.
    Json bad_cell = {{"sheets", Json::array({{{"name", "S"}, {"headers", {"h"}}, {"rows", Json::array({{1}})}}})}};
    EXPECT_THAT(args_error_of(cmd_export_share_report, h, "export_share_report", {{"path", path}, {"report", bad_cell}}),
                HasSubstr("report"));
    Json no_headers = {{"sheets", Json::array({{{"name", "S"}, {"rows", Json::array()}}})}};
    EXPECT_THAT(args_error_of(cmd_export_share_report, h, "export_share_report",
                              {{"path", path}, {"report", no_headers}}),
                HasSubstr("missing field `headers`"));
    // A null sheet name is rejected rather than treated as empty.
    Json null_name = {{"sheets", Json::array({{{"name", nullptr}, {"headers", Json::array()}, {"rows", Json::array()}}})}};
    EXPECT_THAT(args_error_of(cmd_export_share_report, h, "export_share_report",
                              {{"path", path}, {"report", null_name}}),
                HasSubstr("null"));
    // The grants live outside the harness, so they are cleared to keep this path from being
    // granted in later tests.
    path_grants().clear();
}

}  // namespace
}  // namespace palvoria::shares_test
