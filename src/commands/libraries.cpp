// Commands of libraries, their contents and the trash. Every argument is
// checked before the session is looked at, so a bad one is reported even when
// no server is connected.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/address_rules.h"
#include "api/admin_libraries.h"
#include "api/text.h"
#include "commands/registry.h"
#include "core/quote.h"

namespace palvoria {

namespace {

// A library id as the commands take it: trimmed, never blank.
Result<std::string> library_id_arg(std::string_view text) {
    // The id is trimmed with trim_unicode; an empty or whitespace-only id is reported as
    // EmptyUsername.
    std::string_view id = trim_unicode(text);
    if (id.empty()) return AppError::EmptyUsername();
    return std::string(id);
}

// An absent orderBy means no ordering; only "size" and "file_count" are accepted, as exact
// matches, and any other text is reported quoted as InvalidRequestData.
Result<std::optional<LibraryOrder>> library_order_arg(const std::optional<std::string>& text) {
    if (!text) return std::optional<LibraryOrder>();
    if (*text == "size") return std::optional<LibraryOrder>(LibraryOrder::Size);
    if (*text == "file_count") return std::optional<LibraryOrder>(LibraryOrder::FileCount);
    return AppError::InvalidRequestData(quote_excerpt(*text));
}

// perPage is echoed from the argument, not read from the server; the other paging members come
// from the reply's page info.
Json page_json(Json rows, const PageInfo& info, std::uint32_t per_page) {
    Json out = Json::object();
    out["libraries"] = std::move(rows);
    out["hasNextPage"] = info.has_next_page;
    out["currentPage"] = info.current_page;
    out["perPage"] = per_page;
    return out;
}

// The name and owner searches share this helper; request is the API call, and it receives the
// trimmed text.
CommandOutcome search_libraries(AppState& state, const std::string& text,
                                Result<std::vector<CheckedLibrary>> (*request)(const ApiClient&, std::string_view)) {
    std::string_view trimmed = trim_unicode(text);
    // A blank query is rejected before the session is used.
    if (trimmed.empty()) return AppError::EmptyUsername();
    return with_client(state, [&](const ApiClient& client) -> Result<JsonText> {
        PALVORIA_TRY(auto libraries, request(client, trimmed));
        // This is a size hint of 400 bytes per library, plus 2 for the brackets.
        JsonWriter out(libraries.size() * 400 + 2);
        write_libraries(out, libraries);
        return std::move(out).take();
    });
}

CommandOutcome change_library(AppState& state, const std::string& repo_id, const LibraryUpdate& update) {
    return with_client(state, [&](const ApiClient& client) -> Result<Json> {
        PALVORIA_TRY(CheckedLibrary library, put_library(client, repo_id, update));
        return library_from_raw(library);
    });
}

}  // namespace

CommandOutcome cmd_list_libraries(AppState& state, const Args& args) {
    const std::uint32_t page = args.page("page");
    const std::uint32_t per_page = args.u32("perPage");
    const std::optional<std::string> order_text = args.opt_string("orderBy");
    // orderBy is validated before with_client, so a bad value fails even with no server connected.
    PALVORIA_TRY(const std::optional<LibraryOrder> order, library_order_arg(order_text));
    return with_client(state, [&](const ApiClient& client) -> Result<JsonText> {
        PALVORIA_TRY(LibraryPageResult result, get_libraries_page(client, page, per_page, order));
        JsonWriter out(result.libraries.size() * 400 + 80);
        out.begin_object();
        out.key("libraries");
        write_libraries(out, result.libraries);
        write_page_members(out, result.page_info, per_page);
        out.end_object();
        return std::move(out).take();
    });
}

CommandOutcome cmd_search_libraries_by_name(AppState& state, const Args& args) {
    // This search sends the query text as a library name.
    return search_libraries(state, args.string("query"), &get_libraries_by_name);
}

CommandOutcome cmd_search_libraries_by_owner(AppState& state, const Args& args) {
    // This search sends the text as an owner.
    return search_libraries(state, args.string("owner"), &get_owner_libraries);
}

CommandOutcome cmd_list_trash_libraries(AppState& state, const Args& args) {
    const std::uint32_t page = args.page("page");
    const std::uint32_t per_page = args.u32("perPage");
    return with_client(state, [&](const ApiClient& client) -> Result<Json> {
        PALVORIA_TRY(TrashPageResult result, get_trash_libraries_page(client, page, per_page));
        Json rows = Json::array();
        for (const auto& l : result.libraries) rows.push_back(trash_library_to_json(l));
        // Trash rows are converted one by one and wrapped with the shared paging members.
        return page_json(std::move(rows), result.page_info, per_page);
    });
}

CommandOutcome cmd_rename_library(AppState& state, const Args& args) {
    const std::string repo_arg = args.string("repoId");
    const std::string name_arg = args.string("newName");
    PALVORIA_TRY(const std::string repo_id, library_id_arg(repo_arg));
    LibraryUpdate update;
    // check_library_name's result becomes the only field set in this update.
    PALVORIA_TRY(update.name, check_library_name(name_arg));
    return change_library(state, repo_id, update);
}

CommandOutcome cmd_set_library_status(AppState& state, const Args& args) {
    const std::string repo_arg = args.string("repoId");
    const std::string status_arg = args.string("status");
    PALVORIA_TRY(const std::string repo_id, library_id_arg(repo_arg));
    LibraryUpdate update;
    // An unknown status text leaves update.status empty, and that case is rejected below.
    update.status = library_status_from_text(status_arg);
    if (!update.status) return AppError::InvalidRequestData(quote_excerpt(status_arg));
    return change_library(state, repo_id, update);
}

CommandOutcome cmd_transfer_library(AppState& state, const Args& args) {
    const std::string repo_arg = args.string("repoId");
    const std::string owner_arg = args.string("newOwner");
    const bool reshare = args.boolean("reshare");
    PALVORIA_TRY(const std::string repo_id, library_id_arg(repo_arg));
    LibraryUpdate update;
    // The owner passes validate_owner, and reshare travels in the same update.
    PALVORIA_TRY(update.owner, validate_owner(owner_arg));
    update.reshare = reshare;
    return change_library(state, repo_id, update);
}

CommandOutcome cmd_delete_library(AppState& state, const Args& args) {
    const std::string repo_arg = args.string("repoId");
    PALVORIA_TRY(const std::string repo_id, library_id_arg(repo_arg));
    // The delete result is returned as the command's outcome.
    return with_client(state, [&](const ApiClient& client) { return delete_library(client, repo_id); });
}

CommandOutcome cmd_restore_library(AppState& state, const Args& args) {
    const std::string repo_arg = args.string("repoId");
    PALVORIA_TRY(const std::string repo_id, library_id_arg(repo_arg));
    return with_client(state, [&](const ApiClient& client) { return restore_trash_library(client, repo_id); });
}

CommandOutcome cmd_purge_library(AppState& state, const Args& args) {
    const std::string repo_arg = args.string("repoId");
    PALVORIA_TRY(const std::string repo_id, library_id_arg(repo_arg));
    return with_client(state, [&](const ApiClient& client) { return purge_trash_library(client, repo_id); });
}

CommandOutcome cmd_empty_library_trash(AppState& state, const Args& /*args*/) {
    // This takes no arguments and empties the whole trash in one request.
    return with_client(state, [](const ApiClient& client) { return empty_trash(client); });
}

}  // namespace palvoria
