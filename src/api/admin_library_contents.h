#pragma once
// What lies inside a library on the Seafile admin API: folder listings and
// entry deletion ("…/libraries/{id}/dirents/", "…/dirent/"), the download
// link of one file, the system library with its upload link and the upload
// itself, and the version-history limit ("…/history-limit/").
//
// Library ids are written as one path segment, so the request builder
// refuses "." and ".." (InvalidUrl, nothing sent). The download and upload
// links the server hands out carry access tokens: they are never logged, and
// an error shows only their scheme and host.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.h"
#include "core/json.h"
#include "core/json_writer.h"
#include "core/result.h"

namespace palvoria {

// ---------------------------------------------------------------- folder contents

struct ContentEntry {
    std::string name;
    bool is_file = false;
    std::string size_text;  // as the server wrote it; "" shown as null
    std::string last_update;
};

struct LibraryContents {
    std::string library_id;
    std::string library_name;
    bool is_system_library = false;
    std::string parent_dir;  // the folder asked for, exactly as given
    std::vector<ContentEntry> entries;
};

// libraryId, libraryName, isSystemLibrary, parentDir, entries[{name, isFile,
// sizeText, lastUpdate}], written as text straight from the records (a folder
// can hold tens of thousands of entries).
JsonText library_contents_text(const LibraryContents& contents);

// The check of the contents endpoints: 200/201 give the body; 401
// InvalidCredentials; 403 ContentBrowsingDisabled when the error text says
// "Feature disabled", else AdminRightsRevoked; 404 PathNotFound(error text);
// anything else UnexpectedResponse "HTTP {status}: {excerpt}".
Result<std::string> check_contents_response(const Reply& reply);

// A listing body ("struct ContentsWire") with the folder it was asked for.
Result<LibraryContents> parse_library_contents(std::string_view body, std::string parent_dir);

// Whether a path inside a library names the root folder once empty and "."
// segments and repeated slashes are ignored; a ".." segment counts as the
// root too (it could climb to it). The text is trimmed first.
bool names_library_root(std::string_view path);

// "api/v2.1/admin/libraries/{id}/dirent/?path={path}" [+ "&dl=1"]; the path
// is sent as given. InvalidRequestData(path as given) when it names the root.
Result<std::string> dirent_path(std::string_view repo_id, std::string_view path, bool download);

// "api/v2.1/admin/libraries/{id}/dirents/?parent_dir={parent_dir}".
std::string dirents_path(std::string_view repo_id, std::string_view parent_dir);

// A folder a listing can name once something has been changed: no control
// character (NUL included) and no ".." segment, else
// InvalidRequestData(excerpt of the folder as given). Empty and blank-led
// folders pass; the server decides what they list.
Result<void> check_parent_dir(std::string_view parent_dir);

// One folder of a library; parent_dir is sent and echoed as given.
Result<LibraryContents> get_dirents(const ApiClient& client, std::string_view repo_id,
                                    std::string_view parent_dir);
// Deletes one file or folder (with everything in it).
Result<void> delete_dirent(const ApiClient& client, std::string_view repo_id, std::string_view path);

// ---------------------------------------------------------------- download

// The link of a "{download_url}" reply; a missing or null link is
// UnknownServerData(body excerpt).
Result<std::string> parse_download_url(std::string_view body);
// Asks the server for a download link of one file.
Result<std::string> get_download_link(const ApiClient& client, std::string_view repo_id, std::string_view path);

// A server-issued link must begin with exactly "https://"; else InsecureUrl
// showing only the link's scheme and host.
Result<void> require_https_link(std::string_view link);

// A local target the download may write: absolute, with a final component
// that is a name (not "." or ".."). LocalFileUnwritable otherwise.
Result<void> check_download_target(const std::string& target);

// ---------------------------------------------------------------- system library and uploads

struct SystemLibraryInfo {
    std::string id;
    std::string name;
    std::string description;
};

struct UploadedFileInfo {
    std::string name;
    std::uint64_t size = 0;
};

// The check of the system-library requests: 200/201 give the body; 401
// InvalidCredentials; 403 as the contents check; 404 PathNotFound(error
// text); anything else ServerOperationFailed(error text).
Result<std::string> check_upload_link_response(const Reply& reply);

Result<SystemLibraryInfo> parse_system_library(std::string_view body);
Result<std::string> parse_upload_link(std::string_view body);
// The first uploaded file; an empty array is UnknownServerData(excerpt).
Result<UploadedFileInfo> parse_uploaded_files(std::string_view body);

// The name an upload is sent under: the last normal component of the local
// path. LocalFileUnreadable(quoted path) when there is none, when it is not
// UTF-8 or when it holds a control character (it is written into a part
// header).
Result<std::string> upload_file_name(const std::string& local_path);

Result<SystemLibraryInfo> get_system_library(const ApiClient& client);
// A checked (https) upload link for a folder of the system library.
Result<std::string> get_system_library_upload_link(const ApiClient& client, std::string_view parent_dir);
// A local file ready for an upload: its name as sent and the open source.
struct LocalUpload {
    std::string name;
    std::shared_ptr<const UploadSource> source;
};
// Names (upload_file_name) and opens (UploadSource::open) the local file:
// everything about it is settled before the server is asked for anything.
Result<LocalUpload> open_local_upload(const std::string& local_path);

// Posts one opened local file to an upload link (parent_dir and file parts).
Result<UploadedFileInfo> upload_file_to_link(const ApiClient& client, std::string_view link,
                                             const LocalUpload& file, std::string_view parent_dir);

// Json of the two records: {id, name, description} and {name, size}.
Json system_library_to_json(const SystemLibraryInfo& info);
Json uploaded_file_to_json(const UploadedFileInfo& info);

// ---------------------------------------------------------------- history limit

// Only 200 passes; 401 InvalidCredentials; 403 HistoryLimitNotApplicable;
// 404 LibraryNotFound; 520 ServerOperationFailed(error text); anything else
// (201 included) UnexpectedResponse "HTTP {status}: {excerpt}".
Result<std::string> check_history_limit_response(const Reply& reply);
Result<std::int64_t> parse_history_limit(std::string_view body);

Result<std::int64_t> get_history_limit(const ApiClient& client, std::string_view repo_id);
Result<std::int64_t> put_history_limit(const ApiClient& client, std::string_view repo_id, std::int64_t keep_days);

}  // namespace palvoria
