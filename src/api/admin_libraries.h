#pragma once
// The libraries of the Seafile admin API ("api/v2.1/admin/libraries/…" and
// the library trash "api/v2.1/admin/trash-libraries/…"): the server's library
// record, its one check, the record the web interface receives, the two reply
// checks of the area and the requests.
//
// Every function here is a plain function of a client copy: no lock, no
// cache, safe to call from several tasks at once. Library ids are written as
// one path segment, so the request builder refuses "." and ".." (InvalidUrl,
// nothing sent).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/client.h"
#include "api/json_read.h"
#include "api/server_time.h"
#include "api/shared_records.h"
#include "core/json.h"
#include "core/json_writer.h"
#include "core/result.h"

namespace palvoria {

// ---------------------------------------------------------------- records

enum class LibraryStatus { Normal, ReadOnly };
// "normal" / "read-only".
std::string_view library_status_text(LibraryStatus s) noexcept;
// Exactly "normal" or "read-only" (case-sensitive, untrimmed), else nullopt.
std::optional<LibraryStatus> library_status_from_text(std::string_view text) noexcept;

// One library as the server sends it. Only `status` is required.
struct RawLibrary {
    std::string id;
    std::string name;
    std::string owner;
    std::string owner_name;
    std::string owner_contact_email;
    bool encrypted = false;
    std::int64_t size = 0;
    std::int64_t file_count = 0;
    std::optional<Timestamp> last_modified;
    std::string status;
    std::optional<std::string> group_name;
};

// A library after its check: a known status, no negative figures.
struct CheckedLibrary {
    std::string id;
    std::string name;
    std::string owner;
    std::string owner_name;
    std::string owner_contact_email;
    bool encrypted = false;
    std::uint64_t size = 0;
    std::uint64_t file_count = 0;
    std::optional<Timestamp> last_modified;
    LibraryStatus status = LibraryStatus::Normal;
    std::optional<std::string> group_name;
};

// "struct RawLibrary".
RawLibrary read_raw_library(const json_read::Value& v);
// UnknownServerData(quoted status) for a status other than the two.
Result<CheckedLibrary> parse_library_status(RawLibrary raw);

// The web interface's `Library`: id, owner, name, ownerName,
// ownerContactEmail, groupName, size, fileCount, encrypted, status,
// lastModified; always all present.
Json library_from_raw(const CheckedLibrary& library);
Json libraries_to_json(const std::vector<CheckedLibrary>& libraries);
// The same records written straight as JSON text.
void write_library(JsonWriter& out, const CheckedLibrary& library);
void write_libraries(JsonWriter& out, const std::vector<CheckedLibrary>& libraries);

// One library in the server's trash; nothing required.
struct RawTrashLibrary {
    std::string id;
    std::string name;
    std::string owner;
    std::string owner_name;
    std::optional<std::string> group_name;
    std::optional<Timestamp> delete_time;
};

RawTrashLibrary read_raw_trash_library(const json_read::Value& v);
// The web interface's `TrashLibrary`: id, name, owner, ownerName, groupName,
// deleteTime.
Json trash_library_to_json(const RawTrashLibrary& library);

struct LibraryPageResult {
    std::vector<CheckedLibrary> libraries;
    PageInfo page_info;
};

struct TrashPageResult {
    std::vector<RawTrashLibrary> libraries;
    PageInfo page_info;
};

// The server's ordering of a library page.
enum class LibraryOrder { Size, FileCount };
std::string_view library_order_text(LibraryOrder o) noexcept;  // "size" / "file_count"

// ---------------------------------------------------------------- replies

// The common check of library reads and the trash: 200/201 give the body,
// 401 InvalidCredentials, 403 AdminRightsRevoked, 404 `not_found`, anything
// else UnexpectedResponse "HTTP {status}: {excerpt}". An unreadable body is
// Network whatever the status.
Result<std::string> check_library_response(const Reply& reply, const AppError& not_found);

// The check of library writes (PUT and DELETE of a library), which reads the
// server's error text of 400, 403 and 404 replies.
Result<std::string> check_library_write_response(const Reply& reply);

// Body decoders (an HTML page is ResponseNotJson, anything else that does not
// decode is UnexpectedResponse with the decoder's message, one bad record
// fails the whole reply).
Result<LibraryPageResult> parse_library_page(std::string_view body);
Result<std::vector<CheckedLibrary>> parse_library_search(std::string_view body);
Result<CheckedLibrary> parse_library_body(std::string_view body);
Result<TrashPageResult> parse_trash_page(std::string_view body);

// ---------------------------------------------------------------- requests

// "api/v2.1/admin/libraries/{encoded id}/".
std::string library_path(std::string_view repo_id);
// "api/v2.1/admin/trash-libraries/{encoded id}/".
std::string trash_library_path(std::string_view repo_id);

// One page of all libraries, in the server's order (page and per_page are
// sent as given). 404 is LibraryNotFound.
Result<LibraryPageResult> get_libraries_page(const ApiClient& client, std::uint32_t page,
                                             std::uint32_t per_page,
                                             std::optional<LibraryOrder> order = std::nullopt);
// Every library of one owner; the owner is sent as given (callers trim).
Result<std::vector<CheckedLibrary>> get_owner_libraries(const ApiClient& client, std::string_view owner);
// The server's search by name; the text is sent as given (callers trim).
Result<std::vector<CheckedLibrary>> get_libraries_by_name(const ApiClient& client, std::string_view text);
// One page of the library trash; 404 is LibraryNotInTrash.
Result<TrashPageResult> get_trash_libraries_page(const ApiClient& client, std::uint32_t page,
                                                 std::uint32_t per_page);

// A change of one library; members not set are not sent. `reshare` travels
// only with an owner.
struct LibraryUpdate {
    std::optional<std::string> name;
    std::optional<std::string> owner;
    bool reshare = false;
    std::optional<LibraryStatus> status;
};

// name, status, owner + reshare: in that order, each when set.
FormPairs library_update_form(const LibraryUpdate& update);

// PUT of the change; the library as the server reports it afterwards. Also
// the transfer step of bulk offboarding.
Result<CheckedLibrary> put_library(const ApiClient& client, std::string_view repo_id,
                                   const LibraryUpdate& update);

// Moves a library to the trash (library write check).
Result<void> delete_library(const ApiClient& client, std::string_view repo_id);
// Brings a trashed library back (PUT with an empty form).
Result<void> restore_trash_library(const ApiClient& client, std::string_view repo_id);
// Deletes one trashed library for good.
Result<void> purge_trash_library(const ApiClient& client, std::string_view repo_id);
// Deletes everything in the trash for good, whoever trashed it and when.
Result<void> empty_trash(const ApiClient& client);

// ---------------------------------------------------------------- inputs

// The library name rule: trimmed; empty → EmptyLibraryName; exactly ".." →
// LibraryNameReserved; the first "/" or character in U+1F300..U+1FAD6 →
// LibraryNameHasDisallowedCharacter(that character). The trimmed name.
Result<std::string> check_library_name(std::string_view name);

}  // namespace palvoria
