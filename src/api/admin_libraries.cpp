/*
 * Maps the server's admin library and library-trash endpoints to typed calls. Each request builds
 * a path under one of two fixed prefixes, sends it through the client, passes the reply through
 * one of two status checks and decodes the body. Library records arrive as RawLibrary and become
 * CheckedLibrary through a status check that also clamps negative figures. They then leave either
 * as Json objects or as text written straight to a JsonWriter, with the same keys in the same
 * order. Trash records skip the check and go out as read, and the functions share no state beyond
 * the two path constants.
 */
#include "api/admin_libraries.h"

#include <unicode/utf8.h>

#include <utility>

#include <fmt/format.h>

#include "api/text.h"
#include "core/quote.h"

namespace palvoria {

namespace {

// Both prefixes end in "/" so an encoded id or a query string can be appended directly.
constexpr std::string_view kLibrariesPath = "api/v2.1/admin/libraries/";
constexpr std::string_view kTrashPath = "api/v2.1/admin/trash-libraries/";

// Substring test used to classify the server's error texts; matching is case-sensitive.
bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// Runs each record through parse_library_status and stops at the first unknown status, so one bad
// record fails the whole reply instead of being dropped.
Result<std::vector<CheckedLibrary>> check_all(std::vector<RawLibrary> raw) {
    std::vector<CheckedLibrary> out;
    out.reserve(raw.size());
    for (auto& r : raw) {
        PALVORIA_TRY(CheckedLibrary c, parse_library_status(std::move(r)));
        out.push_back(std::move(c));
    }
    return out;
}

// Absent text becomes JSON null rather than a missing key, so groupName is always present in the
// output.
Json null_or(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

}  // namespace

// ---------------------------------------------------------------- records

std::string_view library_status_text(LibraryStatus s) noexcept {
    // Any value other than ReadOnly reads as "normal".
    return s == LibraryStatus::ReadOnly ? "read-only" : "normal";
}

std::optional<LibraryStatus> library_status_from_text(std::string_view text) noexcept {
    if (text == "normal") return LibraryStatus::Normal;
    if (text == "read-only") return LibraryStatus::ReadOnly;
    return std::nullopt;
}

std::string_view library_order_text(LibraryOrder o) noexcept {
    // Any value other than FileCount reads as "size".
    return o == LibraryOrder::FileCount ? "file_count" : "size";
}

RawLibrary read_raw_library(const json_read::Value& v) {
    auto r = v.record("struct RawLibrary");
    RawLibrary lib;
    // Missing fields fall back to empty, false or zero; status is the only field read with
    // required, so a record without it does not decode.
    lib.id = r.value_or<std::string>("id", "");
    lib.name = r.value_or<std::string>("name", "");
    lib.owner = r.value_or<std::string>("owner", "");
    lib.owner_name = r.value_or<std::string>("owner_name", "");
    lib.owner_contact_email = r.value_or<std::string>("owner_contact_email", "");
    lib.encrypted = r.value_or<bool>("encrypted", false);
    lib.size = r.value_or<std::int64_t>("size", 0);
    lib.file_count = r.value_or<std::int64_t>("file_count", 0);
    lib.last_modified = server_time_field(r, "last_modified");
    lib.status = r.required<std::string>("status");
    // group_name may be missing or null and then stays unset.
    lib.group_name = r.nullable<std::string>("group_name");
    return lib;
}

Result<CheckedLibrary> parse_library_status(RawLibrary raw) {
    auto status = library_status_from_text(raw.status);
    // The error quotes an excerpt of the offending text, so a status such as "archived" is named
    // in the message.
    if (!status) return AppError::UnknownServerData(quote_excerpt(raw.status));
    CheckedLibrary c;
    c.id = std::move(raw.id);
    c.name = std::move(raw.name);
    c.owner = std::move(raw.owner);
    c.owner_name = std::move(raw.owner_name);
    c.owner_contact_email = std::move(raw.owner_contact_email);
    c.encrypted = raw.encrypted;
    // Negative figures are clamped to zero before the unsigned cast, e.g. size -5 becomes 0 and
    // 4096 stays 4096; without the guard -5 would wrap to a huge unsigned value.
    c.size = raw.size > 0 ? static_cast<std::uint64_t>(raw.size) : 0;
    c.file_count = raw.file_count > 0 ? static_cast<std::uint64_t>(raw.file_count) : 0;
    c.last_modified = raw.last_modified;
    c.status = *status;
    c.group_name = std::move(raw.group_name);
    return c;
}

// Builds a Json tree with the web interface's camelCase keys, in the same key order as
// write_library.
Json library_from_raw(const CheckedLibrary& library) {
    Json j = Json::object();
    j["id"] = library.id;
    j["owner"] = library.owner;
    j["name"] = library.name;
    j["ownerName"] = library.owner_name;
    j["ownerContactEmail"] = library.owner_contact_email;
    j["groupName"] = null_or(library.group_name);
    j["size"] = library.size;
    j["fileCount"] = library.file_count;
    j["encrypted"] = library.encrypted;
    j["status"] = library_status_text(library.status);
    j["lastModified"] = rfc3339_or_null(library.last_modified);
    return j;
}

Json libraries_to_json(const std::vector<CheckedLibrary>& libraries) {
    Json out = Json::array();
    for (const auto& l : libraries) out.push_back(library_from_raw(l));
    return out;
}

// Streams the same eleven keys as library_from_raw, in the same order, without building a Json
// tree; the two must change together to keep their outputs identical.
void write_library(JsonWriter& out, const CheckedLibrary& library) {
    out.begin_object();
    out.key("id");
    out.string(library.id);
    out.key("owner");
    out.string(library.owner);
    out.key("name");
    out.string(library.name);
    out.key("ownerName");
    out.string(library.owner_name);
    out.key("ownerContactEmail");
    out.string(library.owner_contact_email);
    out.key("groupName");
    out.optional_string(library.group_name);
    out.key("size");
    out.number(library.size);
    out.key("fileCount");
    out.number(library.file_count);
    out.key("encrypted");
    out.boolean(library.encrypted);
    out.key("status");
    out.string(library_status_text(library.status));
    out.key("lastModified");
    write_rfc3339_or_null(out, library.last_modified);
    out.end_object();
}

void write_libraries(JsonWriter& out, const std::vector<CheckedLibrary>& libraries) {
    // Hands each record to write_library through the writer's array helper.
    out.array(libraries, write_library);
}

// Every field is optional here: missing text becomes empty, and a missing group or time stays
// unset.
RawTrashLibrary read_raw_trash_library(const json_read::Value& v) {
    auto r = v.record("struct RawTrashLibrary");
    RawTrashLibrary lib;
    lib.id = r.value_or<std::string>("id", "");
    lib.name = r.value_or<std::string>("name", "");
    lib.owner = r.value_or<std::string>("owner", "");
    lib.owner_name = r.value_or<std::string>("owner_name", "");
    lib.group_name = r.nullable<std::string>("group_name");
    lib.delete_time = server_time_field(r, "delete_time");
    return lib;
}

// Trash records are sent out as read, with no status check.
Json trash_library_to_json(const RawTrashLibrary& library) {
    Json j = Json::object();
    j["id"] = library.id;
    j["name"] = library.name;
    j["owner"] = library.owner;
    j["ownerName"] = library.owner_name;
    j["groupName"] = null_or(library.group_name);
    j["deleteTime"] = rfc3339_or_null(library.delete_time);
    return j;
}

// ---------------------------------------------------------------- replies

Result<std::string> check_library_response(const Reply& reply, const AppError& not_found) {
    // Only 403 and 404 are customised. Because 404 maps to the caller's error, the same check
    // serves library reads (LibraryNotFound) and trash calls (LibraryNotInTrash).
    StatusRules rules;
    rules.forbidden = [] { return AppError::AdminRightsRevoked(); };
    rules.not_found = [&not_found] { return not_found; };
    return check_reply(reply, rules);
}

Result<std::string> check_library_write_response(const Reply& reply) {
    // The body is read before the status is looked at, so a failed read is reported whatever the
    // status.
    PALVORIA_TRY(std::string body, reply.read_text());
    switch (reply.status) {
        case 200:
        case 201:
            return body;
        // Error texts are matched in this order and the first hit wins, e.g. a text containing
        // both "System library" and "name invalid" gives SystemLibraryProtected; an unmatched text
        // becomes UnexpectedResponse carrying the text itself.
        case 400: {
            std::string e = api_error_text(body);
            if (contains(e, "System library")) return AppError::SystemLibraryProtected(std::move(e));
            if (contains(e, "transferred to owner")) return AppError::TransferRejected(std::move(e));
            if (contains(e, "name invalid")) return AppError::InvalidLibraryName(std::move(e));
            return AppError::UnexpectedResponse(std::move(e));
        }
        case 401:
            return AppError::InvalidCredentials();
        case 403: {
            std::string e = api_error_text(body);
            // A 403 about a failed or organization transfer is a refused transfer; any other 403
            // means admin rights are gone.
            if (contains(e, "Transfer failed") || contains(e, "transfer organization library"))
                return AppError::TransferRejected(std::move(e));
            return AppError::AdminRightsRevoked();
        }
        case 404: {
            std::string e = api_error_text(body);
            // rfind at position 0 is a prefix test: a text starting with "User " names the missing
            // transfer target, e.g. "User x not found." gives TransferTargetNotFound; otherwise
            // the library itself is missing.
            if (e.rfind("User ", 0) == 0) return AppError::TransferTargetNotFound(std::move(e));
            return AppError::LibraryNotFound();
        }
        default:
            // Other statuses report the code and a body excerpt, e.g. "HTTP 500: …".
            return AppError::UnexpectedResponse(fmt::format("HTTP {}: {}", reply.status, body_excerpt(body)));
    }
}

Result<LibraryPageResult> parse_library_page(std::string_view body) {
    struct ListEnvelope {
        std::vector<RawLibrary> repos;
        PageInfo page_info;
    };
    PALVORIA_TRY(ListEnvelope envelope, json_read::decode_success_body(body, [](const json_read::Value& v) {
                     auto r = v.record("struct ListEnvelope");
                     ListEnvelope e;
                     // A missing repos key gives an empty list, not an error; page_info is
                     // required.
                     e.repos = r.optional_with("repos", json_read::array_of(read_raw_library))
                                   .value_or(std::vector<RawLibrary>{});
                     e.page_info = r.required_with("page_info", read_page_info);
                     return e;
                 }));
    // Statuses are checked only after the whole body has decoded, so a decode failure is reported
    // ahead of any unknown status.
    PALVORIA_TRY(auto libraries, check_all(std::move(envelope.repos)));
    return LibraryPageResult{std::move(libraries), envelope.page_info};
}

Result<std::vector<CheckedLibrary>> parse_library_search(std::string_view body) {
    PALVORIA_TRY(std::vector<RawLibrary> raw, json_read::decode_success_body(body, [](const json_read::Value& v) {
                     auto r = v.record("struct SearchEnvelope");
                     (void)r.required<std::string>("name");
                     return r.optional_with("repos", json_read::array_of(read_raw_library))
                         .value_or(std::vector<RawLibrary>{});
                 }));
    return check_all(std::move(raw));
}

Result<CheckedLibrary> parse_library_body(std::string_view body) {
    // A single library body goes through the same reader and status check as list entries.
    PALVORIA_TRY(RawLibrary raw, json_read::decode_success_body(body, read_raw_library));
    return parse_library_status(std::move(raw));
}

Result<TrashPageResult> parse_trash_page(std::string_view body) {
    // Trash pages are returned as decoded, with no per-record check.
    return json_read::decode_success_body(body, [](const json_read::Value& v) {
        auto r = v.record("struct TrashEnvelope");
        TrashPageResult page;
        page.libraries = r.optional_with("repos", json_read::array_of(read_raw_trash_library))
                             .value_or(std::vector<RawTrashLibrary>{});
        page.page_info = r.required_with("page_info", read_page_info);
        return page;
    });
}

// ---------------------------------------------------------------- requests

std::string library_path(std::string_view repo_id) {
    // Example: id "abc" gives "api/v2.1/admin/libraries/abc/", with the id encoded as one segment.
    return fmt::format("{}{}/", kLibrariesPath, encode_path_segment(repo_id));
}

std::string trash_library_path(std::string_view repo_id) {
    return fmt::format("{}{}/", kTrashPath, encode_path_segment(repo_id));
}

Result<LibraryPageResult> get_libraries_page(const ApiClient& client, std::uint32_t page,
                                             std::uint32_t per_page, std::optional<LibraryOrder> order) {
    // Example: page 2, per_page 50 and FileCount give
    // "api/v2.1/admin/libraries/?page=2&per_page=50&order_by=file_count"; with no order, order_by
    // is left out.
    std::string path = fmt::format("{}?page={}&per_page={}", kLibrariesPath, page, per_page);
    if (order) path += fmt::format("&order_by={}", library_order_text(*order));
    PALVORIA_TRY(Reply reply, api_get(client, path));
    PALVORIA_TRY(std::string body, check_library_response(reply, AppError::LibraryNotFound()));
    return parse_library_page(body);
}

Result<std::vector<CheckedLibrary>> get_owner_libraries(const ApiClient& client, std::string_view owner) {
    // The owner is query-encoded; the reply uses the search decoder, so it too must carry a name
    // key.
    PALVORIA_TRY(Reply reply, api_get(client, fmt::format("{}?owner={}", kLibrariesPath, encode_query_value(owner))));
    PALVORIA_TRY(std::string body, check_library_response(reply, AppError::LibraryNotFound()));
    return parse_library_search(body);
}

Result<std::vector<CheckedLibrary>> get_libraries_by_name(const ApiClient& client, std::string_view text) {
    PALVORIA_TRY(Reply reply, api_get(client, fmt::format("{}?name={}", kLibrariesPath, encode_query_value(text))));
    PALVORIA_TRY(std::string body, check_library_response(reply, AppError::LibraryNotFound()));
    return parse_library_search(body);
}

Result<TrashPageResult> get_trash_libraries_page(const ApiClient& client, std::uint32_t page,
                                                 std::uint32_t per_page) {
    PALVORIA_TRY(Reply reply, api_get(client, fmt::format("{}?page={}&per_page={}", kTrashPath, page, per_page)));
    // In the trash, a 404 becomes LibraryNotInTrash instead of LibraryNotFound.
    PALVORIA_TRY(std::string body, check_library_response(reply, AppError::LibraryNotInTrash()));
    return parse_trash_page(body);
}

FormPairs library_update_form(const LibraryUpdate& update) {
    FormPairs form;
    // Example: name "Docs" plus owner "x" with reshare false give name=Docs, owner=x,
    // reshare=false; an empty update gives an empty form.
    if (update.name) form.emplace_back("name", *update.name);
    if (update.status) form.emplace_back("status", std::string(library_status_text(*update.status)));
    if (update.owner) {
        form.emplace_back("owner", *update.owner);
        // reshare is sent only alongside owner; without an owner its value is ignored.
        form.emplace_back("reshare", update.reshare ? "true" : "false");
    }
    return form;
}

Result<CheckedLibrary> put_library(const ApiClient& client, std::string_view repo_id,
                                   const LibraryUpdate& update) {
    // The write check turns 400/403/404 error texts into specific errors; on success the body is
    // the updated library.
    PALVORIA_TRY(Reply reply, api_put_form(client, library_path(repo_id), library_update_form(update)));
    PALVORIA_TRY(std::string body, check_library_write_response(reply));
    return parse_library_body(body);
}

Result<void> delete_library(const ApiClient& client, std::string_view repo_id) {
    // Moving to the trash uses the write check, so a protected system library surfaces as
    // SystemLibraryProtected.
    PALVORIA_TRY(Reply reply, api_delete(client, library_path(repo_id)));
    PALVORIA_TRY(std::string body, check_library_write_response(reply));
    return accept_dropped_body(body);
}

Result<void> restore_trash_library(const ApiClient& client, std::string_view repo_id) {
    // Restore is a PUT with no fields; the trash calls use the generic check, with
    // LibraryNotInTrash for 404.
    PALVORIA_TRY(Reply reply, api_put_form(client, trash_library_path(repo_id), {}));
    PALVORIA_TRY(std::string body, check_library_response(reply, AppError::LibraryNotInTrash()));
    return accept_dropped_body(body);
}

Result<void> purge_trash_library(const ApiClient& client, std::string_view repo_id) {
    PALVORIA_TRY(Reply reply, api_delete(client, trash_library_path(repo_id)));
    PALVORIA_TRY(std::string body, check_library_response(reply, AppError::LibraryNotInTrash()));
    return accept_dropped_body(body);
}

Result<void> empty_trash(const ApiClient& client) {
    // Targets the trash prefix itself, with no id, so every trashed library is removed.
    PALVORIA_TRY(Reply reply, api_delete(client, kTrashPath));
    PALVORIA_TRY(std::string body, check_library_response(reply, AppError::LibraryNotInTrash()));
    return accept_dropped_body(body);
}

// ---------------------------------------------------------------- inputs

Result<std::string> check_library_name(std::string_view name) {
    // Trims first so surrounding whitespace neither counts towards emptiness nor reaches the
    // returned name; "  .. " is reserved just like "..".
    const std::string_view trimmed = trim_unicode(name);
    if (trimmed.empty()) return AppError::EmptyLibraryName();
    if (trimmed == "..") return AppError::LibraryNameReserved();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(trimmed.data());
    const auto length = static_cast<std::int32_t>(trimmed.size());
    std::int32_t i = 0;
    while (i < length) {
        // start marks where the current character begins, so the error carries the whole
        // character, not only its first byte.
        const std::int32_t start = i;
        UChar32 c = 0;
        // U8_NEXT reads one UTF-8 sequence at i and moves i past it, e.g. by 4 for a four-byte
        // character.
        U8_NEXT(bytes, i, length, c);
        // The first "/" or code point from U+1F300 to U+1FAD6 ends the scan, e.g. "a/b" fails with
        // "/".
        if (c == '/' || (c >= 0x1F300 && c <= 0x1FAD6)) {
            return AppError::LibraryNameHasDisallowedCharacter(std::string(
                trimmed.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start))));
        }
    }
    // Returns the trimmed text, not the input.
    return std::string(trimmed);
}

}  // namespace palvoria
