#include "api/admin_library_contents.h"

#include <unicode/utf8.h>

#include <utility>

#include <fmt/format.h>

#include "api/json_read.h"
#include "api/shared_records.h"
#include "api/text.h"
#include "api/url.h"
#include "core/quote.h"
#include "core/utf8.h"

namespace palvoria {

namespace {

// Same prefix as the library calls; the contents endpoints hang below each library's base.
constexpr std::string_view kLibrariesPath = "api/v2.1/admin/libraries/";
constexpr std::string_view kSystemLibraryPath = "api/v2.1/admin/system-library/";

// Example: "abc" gives "api/v2.1/admin/libraries/abc/", to which "dirents/", "dirent/" or
// "history-limit/" is appended.
std::string library_base(std::string_view repo_id) {
    return fmt::format("{}{}/", kLibrariesPath, encode_path_segment(repo_id));
}

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// The 403 of the contents and system-library endpoints: Community Edition
// answers "Feature disabled" where browsing is switched off.
AppError forbidden_contents(const std::string& body) {
    if (contains(api_error_text(body), "Feature disabled")) return AppError::ContentBrowsingDisabled();
    return AppError::AdminRightsRevoked();
}

// True for the C0 controls, DEL and the C1 range, e.g. tab (0x09) and 0x85; false for space.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// The code point at `i` (an invalid byte reads as U+FFFD, one byte long).
char32_t next_code_point(std::string_view text, std::size_t i, std::size_t& len) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    auto at = static_cast<std::int32_t>(i);
    UChar32 c = 0;
    U8_NEXT(bytes, at, static_cast<std::int32_t>(text.size()), c);
    // len is how far U8_NEXT moved; callers add it to i to reach the next character.
    len = static_cast<std::size_t>(at) - i;
    return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

// Splits at "/" and gives the segments that are not empty.
std::vector<std::string_view> segments(std::string_view path) {
    std::vector<std::string_view> out;
    std::size_t pos = 0;
    // The loop runs while pos <= size so the text after the last "/" is taken, e.g. "/a//b/" gives
    // ["a","b"] and "" gives nothing.
    while (pos <= path.size()) {
        std::size_t end = path.find('/', pos);
        if (end == std::string_view::npos) end = path.size();
        if (end > pos) out.push_back(path.substr(pos, end - pos));
        pos = end + 1;
    }
    return out;
}

ContentEntry read_dirent(const json_read::Value& v) {
    // All four fields are required, so one incomplete entry fails the whole listing.
    auto r = v.record("struct DirentWire");
    ContentEntry e;
    e.is_file = r.required<bool>("is_file");
    e.name = r.required<std::string>("obj_name");
    // file_size is kept as the server's text and is not parsed into a number.
    e.size_text = r.required<std::string>("file_size");
    e.last_update = r.required<std::string>("last_update");
    return e;
}

}  // namespace

// ---------------------------------------------------------------- folder contents

namespace {

// Writes the listing with the web interface's camelCase keys; entries are nested objects.
void write_library_contents(JsonWriter& out, const LibraryContents& contents) {
    out.begin_object();
    out.key("libraryId");
    out.string(contents.library_id);
    out.key("libraryName");
    out.string(contents.library_name);
    out.key("isSystemLibrary");
    out.boolean(contents.is_system_library);
    out.key("parentDir");
    out.string(contents.parent_dir);
    out.key("entries");
    out.array(contents.entries, [](JsonWriter& w, const ContentEntry& e) {
        w.begin_object();
        w.key("name");
        w.string(e.name);
        w.key("isFile");
        w.boolean(e.is_file);
        w.key("sizeText");
        // An empty size text is written as null rather than as an empty string.
        if (e.size_text.empty()) w.null();
        else w.string(e.size_text);
        w.key("lastUpdate");
        w.string(e.last_update);
        w.end_object();
    });
    out.end_object();
}

}  // namespace

JsonText library_contents_text(const LibraryContents& contents) {
    // The writer's argument is sized at 120 bytes per entry plus 256, e.g. 10 entries give 1456.
    JsonWriter out(contents.entries.size() * 120 + 256);
    write_library_contents(out, contents);
    return std::move(out).take();
}

Result<std::string> check_contents_response(const Reply& reply) {
    // The body is read before the status, so a failed read is reported whatever the status.
    PALVORIA_TRY(std::string body, reply.read_text());
    switch (reply.status) {
        case 200:
        case 201:
            return body;
        case 401:
            return AppError::InvalidCredentials();
        case 403:
            // A 403 may mean browsing is switched off; the server's error text tells which.
            return forbidden_contents(body);
        case 404:
            // A 404 keeps the server's error text in PathNotFound.
            return AppError::PathNotFound(api_error_text(body));
        default:
            return AppError::UnexpectedResponse(fmt::format("HTTP {}: {}", reply.status, body_excerpt(body)));
    }
}

Result<LibraryContents> parse_library_contents(std::string_view body, std::string parent_dir) {
    PALVORIA_TRY(LibraryContents contents, json_read::decode_success_body(body, [](const json_read::Value& v) {
                     auto r = v.record("struct ContentsWire");
                     LibraryContents c;
                     c.library_id = r.required<std::string>("repo_id");
                     c.library_name = r.required<std::string>("repo_name");
                     // is_system_library may be missing and then reads as false; the other keys
                     // are required.
                     c.is_system_library = r.optional<bool>("is_system_library").value_or(false);
                     c.entries = r.required_with("dirent_list", json_read::array_of(read_dirent));
                     return c;
                 }));
    // parent_dir comes from the caller, not the reply, and is attached after decoding.
    contents.parent_dir = std::move(parent_dir);
    return contents;
}

bool names_library_root(std::string_view path) {
    // Only leading "." and ".." segments decide: "", "." and "./." name the root, "../x" returns
    // true at its "..", and the first other segment, as in "a/..", returns false.
    for (std::string_view seg : segments(trim_unicode(path))) {
        if (seg == "..") return true;
        if (seg != ".") return false;
    }
    return true;
}

Result<std::string> dirent_path(std::string_view repo_id, std::string_view path, bool download) {
    // Root paths and any path with a ".." segment, e.g. "." or "a/../b", are refused before
    // anything is sent.
    if (names_library_root(path)) return AppError::InvalidRequestData(cut_for_message(path));
    for (std::string_view seg : segments(path))
        if (seg == "..") return AppError::InvalidRequestData(cut_for_message(path));
    // Example: id "abc" and path "/x.txt" give "…/libraries/abc/dirent/?path=" followed by the
    // encoded path; a download adds "&dl=1".
    std::string out = fmt::format("{}dirent/?path={}", library_base(repo_id), encode_query_value(path));
    if (download) out += "&dl=1";
    return out;
}

std::string dirents_path(std::string_view repo_id, std::string_view parent_dir) {
    return fmt::format("{}dirents/?parent_dir={}", library_base(repo_id), encode_query_value(parent_dir));
}

Result<void> check_parent_dir(std::string_view parent_dir) {
    // The error quotes a shortened form of the whole parent_dir.
    auto refuse = [&] { return AppError::InvalidRequestData(cut_for_message(parent_dir)); };
    for (std::string_view seg : segments(parent_dir))
        if (seg == "..") return refuse();
    // Walks by code point so a multibyte character is never split; U+FFFD is not a control, so
    // invalid bytes pass this check.
    for (std::size_t i = 0; i < parent_dir.size();) {
        std::size_t len = 0;
        const char32_t c = next_code_point(parent_dir, i, len);
        if (is_control(c)) return refuse();
        i += len;
    }
    // An empty parent_dir passes both checks.
    return ok();
}

Result<LibraryContents> get_dirents(const ApiClient& client, std::string_view repo_id,
                                    std::string_view parent_dir) {
    PALVORIA_TRY(Reply reply, api_get(client, dirents_path(repo_id, parent_dir)));
    PALVORIA_TRY(std::string body, check_contents_response(reply));
    // parent_dir is copied because the contents own their own string.
    return parse_library_contents(body, std::string(parent_dir));
}

Result<void> delete_dirent(const ApiClient& client, std::string_view repo_id, std::string_view path) {
    // The path check runs first, so a refused path sends no request.
    PALVORIA_TRY(std::string target, dirent_path(repo_id, path, false));
    PALVORIA_TRY(Reply reply, api_delete(client, target));
    PALVORIA_TRY(std::string body, check_contents_response(reply));
    return accept_dropped_body(body);
}

// ---------------------------------------------------------------- download

Result<std::string> parse_download_url(std::string_view body) {
    PALVORIA_TRY(std::optional<std::string> link, json_read::decode_success_body(body, [](const json_read::Value& v) {
                     return v.record("struct DownloadWire").nullable<std::string>("download_url");
                 }));
    // A null or missing download_url is reported as UnknownServerData with a body excerpt.
    if (!link) return AppError::UnknownServerData(body_excerpt(body));
    return std::move(*link);
}

Result<std::string> get_download_link(const ApiClient& client, std::string_view repo_id, std::string_view path) {
    PALVORIA_TRY(std::string target, dirent_path(repo_id, path, true));
    PALVORIA_TRY(Reply reply, api_get(client, target));
    PALVORIA_TRY(std::string body, check_contents_response(reply));
    return parse_download_url(body);
}

Result<void> require_https_link(std::string_view link) {
    if (link.substr(0, 8) != "https://") return AppError::InsecureUrl(link_origin(link));
    return ok();
}

Result<void> check_download_target(const std::string& target) {
    const std::filesystem::path p(target);
    const std::string name = p.filename().string();
    // Refuses an embedded NUL, a relative path, and a last component that is empty, "." or "..",
    // e.g. "/tmp/" has an empty filename and fails, while "/tmp/a.bin" passes.
    if (target.find('\0') != std::string::npos || !p.is_absolute() || name.empty() || name == "." || name == "..")
        return AppError::LocalFileUnwritable(fmt::format("not a file path: {}", quote_excerpt(target)));
    return ok();
}

// ---------------------------------------------------------------- system library and uploads

Result<std::string> check_upload_link_response(const Reply& reply) {
    PALVORIA_TRY(std::string body, reply.read_text());
    switch (reply.status) {
        case 200:
        case 201:
            return body;
        case 401:
            return AppError::InvalidCredentials();
        case 403:
            return forbidden_contents(body);
        case 404:
            return AppError::PathNotFound(api_error_text(body));
        default:
            // Unlike the contents check, any other status becomes ServerOperationFailed with the
            // server's error text rather than UnexpectedResponse.
            return AppError::ServerOperationFailed(api_error_text(body));
    }
}

Result<SystemLibraryInfo> parse_system_library(std::string_view body) {
    return json_read::decode_success_body(body, [](const json_read::Value& v) {
        auto r = v.record("struct SystemLibraryWire");
        SystemLibraryInfo info;
        info.id = r.required<std::string>("id");
        info.name = r.required<std::string>("name");
        // description may be absent and then becomes empty.
        info.description = r.value_or<std::string>("description", "");
        return info;
    });
}

Result<std::string> parse_upload_link(std::string_view body) {
    return json_read::decode_success_body(body, [](const json_read::Value& v) {
        return v.record("struct UploadLinkWire").required<std::string>("upload_link");
    });
}

Result<UploadedFileInfo> parse_uploaded_files(std::string_view body) {
    PALVORIA_TRY(std::vector<UploadedFileInfo> files, json_read::decode_success_body(body, [](const json_read::Value& v) {
                     // The reply is an array of uploaded entries; only the first is returned, and
                     // an empty array is UnknownServerData.
                     return v.elements([](const json_read::Value& e) {
                         auto r = e.record("struct UploadedWire");
                         UploadedFileInfo f;
                         f.name = r.required<std::string>("name");
                         f.size = r.required<std::uint64_t>("size");
                         return f;
                     });
                 }));
    if (files.empty()) return AppError::UnknownServerData(body_excerpt(body));
    return std::move(files.front());
}

Result<std::string> upload_file_name(const std::string& local_path) {
    auto refuse = [&] { return AppError::LocalFileUnreadable(quote_excerpt(local_path)); };
    // Splits on "/" only.
    const auto parts = segments(local_path);
    std::string_view name;
    // Walks from the end: trailing "." segments are skipped and a final ".." leaves the name
    // empty, e.g. "/a/b/." gives "b" while "/a/.." is refused.
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        if (*it == ".") continue;
        if (*it != "..") name = *it;
        break;
    }
    if (name.empty() || !is_valid_utf8(name)) return refuse();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
    const auto length = static_cast<std::int32_t>(name.size());
    std::int32_t i = 0;
    while (i < length) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        // Any control character in the name refuses the file.
        if (c < 0 || is_control(static_cast<char32_t>(c))) return refuse();
    }
    return std::string(name);
}

Result<SystemLibraryInfo> get_system_library(const ApiClient& client) {
    PALVORIA_TRY(Reply reply, api_get(client, kSystemLibraryPath));
    // The system-library read shares the upload-link check, so unexpected statuses become
    // ServerOperationFailed.
    PALVORIA_TRY(std::string body, check_upload_link_response(reply));
    return parse_system_library(body);
}

Result<std::string> get_system_library_upload_link(const ApiClient& client, std::string_view parent_dir) {
    PALVORIA_TRY(Reply reply,
                 api_get(client, fmt::format("{}upload-link/?path={}", kSystemLibraryPath, encode_query_value(parent_dir))));
    PALVORIA_TRY(std::string body, check_upload_link_response(reply));
    PALVORIA_TRY(std::string link, parse_upload_link(body));
    // The link is checked before it is returned, so callers never receive a non-https upload link.
    PALVORIA_CHECK(require_https_link(link));
    return link;
}

Result<LocalUpload> open_local_upload(const std::string& local_path) {
    LocalUpload file;
    // The name is validated before the file is opened, so a bad name fails without touching the
    // file.
    PALVORIA_TRY(file.name, upload_file_name(local_path));
    PALVORIA_TRY(file.source, UploadSource::open(local_path));
    return file;
}

Result<UploadedFileInfo> upload_file_to_link(const ApiClient& client, std::string_view link,
                                             const LocalUpload& file, std::string_view parent_dir) {
    // Checked again here because the link is a parameter and need not come from
    // get_system_library_upload_link.
    PALVORIA_CHECK(require_https_link(link));
    MultipartForm form;
    form.backslash_escapes = true;
    form.text("parent_dir", std::string(parent_dir)).file("file", file.source, file.name);
    PALVORIA_TRY(Reply reply, api_upload_multipart(client, link, form));
    PALVORIA_TRY(std::string body, reply.read_text());
    // Only 200 counts as success; any other status, 201 included, is UploadFailed with the file
    // server's error text.
    if (reply.status != 200) return AppError::UploadFailed(file_server_error_text(body));
    return parse_uploaded_files(body);
}

Json system_library_to_json(const SystemLibraryInfo& info) {
    Json j = Json::object();
    j["id"] = info.id;
    j["name"] = info.name;
    j["description"] = info.description;
    return j;
}

Json uploaded_file_to_json(const UploadedFileInfo& info) {
    Json j = Json::object();
    j["name"] = info.name;
    j["size"] = info.size;
    return j;
}

// ---------------------------------------------------------------- history limit

Result<std::string> check_history_limit_response(const Reply& reply) {
    PALVORIA_TRY(std::string body, reply.read_text());
    // Only 200 succeeds here; 201 falls through to UnexpectedResponse.
    switch (reply.status) {
        case 200:
            return body;
        case 401:
            return AppError::InvalidCredentials();
        case 403:
            // A 403 is reported as HistoryLimitNotApplicable, not as lost admin rights.
            return AppError::HistoryLimitNotApplicable();
        case 404:
            return AppError::LibraryNotFound();
        // A 520 becomes a failed server operation carrying the server's error text.
        case 520:
            return AppError::ServerOperationFailed(api_error_text(body));
        default:
            return AppError::UnexpectedResponse(fmt::format("HTTP {}: {}", reply.status, body_excerpt(body)));
    }
}

Result<std::int64_t> parse_history_limit(std::string_view body) {
    return json_read::decode_success_body(body, [](const json_read::Value& v) {
        return v.record("struct HistoryLimitWire").required<std::int64_t>("keep_days");
    });
}

Result<std::int64_t> get_history_limit(const ApiClient& client, std::string_view repo_id) {
    // Example: id "abc" gives "api/v2.1/admin/libraries/abc/history-limit/".
    PALVORIA_TRY(Reply reply, api_get(client, library_base(repo_id) + "history-limit/"));
    PALVORIA_TRY(std::string body, check_history_limit_response(reply));
    return parse_history_limit(body);
}

Result<std::int64_t> put_history_limit(const ApiClient& client, std::string_view repo_id, std::int64_t keep_days) {
    PALVORIA_TRY(Reply reply, api_put_form(client, library_base(repo_id) + "history-limit/",
                                           {{"keep_days", std::to_string(keep_days)}}));
    PALVORIA_TRY(std::string body, check_history_limit_response(reply));
    return parse_history_limit(body);
}

}  // namespace palvoria
