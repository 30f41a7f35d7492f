// Commands of library shares, share and upload links, and the server-wide
// share map.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "api/admin_links.h"
#include "api/admin_shares.h"
#include "api/client.h"
#include "api/json_read.h"
#include "api/text.h"
#include "commands/registry.h"
#include "commands/share_map.h"
#include "core/command_error.h"
#include "core/quote.h"

namespace palvoria {

namespace {

// A library id or link token: trimmed; blank is EmptyUsername.
Result<std::string> trimmed_identifier(std::string_view text) {
    // Leading and trailing whitespace is removed first, so "  abc " becomes "abc"; an identifier
    // that is empty after trimming is refused with EmptyUsername, for repo ids and link tokens
    // alike.
    std::string_view trimmed = trim_unicode(text);
    if (trimmed.empty()) return AppError::EmptyUsername();
    return std::string(trimmed);
}

ShareTargetInput read_target_argument(const Args& args, std::string_view key) {
    // Any decode failure from read_share_target_input is rethrown as ArgTypeError with the
    // reader's own message, so a malformed target is reported like any other argument of the wrong
    // type.
    return args.decode<ShareTargetInput>(key, [](const Json& v) {
        auto decoded = json_read::decode_json(v, read_share_target_input);
        if (!decoded.ok()) throw ArgTypeError(decoded.error().text());
        return std::move(decoded).value();
    });
}

void write_error_or_null(JsonWriter& out, const std::optional<AppError>& e) {
    // Either form keeps the "usersError" and "groupsError" keys present in every reply: the error
    // as command-error JSON, or null.
    if (e) out.json(command_error_to_json(to_command_error(*e)));
    else out.null();
}

Result<LinkKind> link_kind_argument(std::string_view text) {
    auto kind = parse_link_kind(text);
    // An unknown kind word is refused with InvalidRequestData carrying a quoted excerpt of the
    // text that was given.
    if (!kind) return AppError::InvalidRequestData(quote_excerpt(text));
    return *kind;
}

}  // namespace

// ------------------------------------------------------------ library shares

CommandOutcome cmd_list_library_shares(AppState& state, const Args& args) {
    auto repo_arg = args.string("repoId");
    // The repo id is validated only after it has been read; a blank or all-whitespace id ends the
    // command before any request is sent.
    PALVORIA_TRY(std::string repo_id, trimmed_identifier(repo_arg));

    // The two reads run one after the other, each with a client of its own,
    // and fail independently.
    auto read = [&](ShareType type, std::vector<ShareEntry>& list) -> std::optional<AppError> {
        // with_client is called separately for each read, so a failure while getting the client
        // for the user read does not keep the group read from running.
        auto shares = with_client(state, [&](ApiClient client) {
            return get_shares(client, repo_id, type);
        });
        if (!shares.ok()) return std::move(shares).error();
        list = std::move(shares).value();
        return std::nullopt;
    };
    std::vector<ShareEntry> users;
    std::vector<ShareEntry> groups;
    // Both reads always run. A failed read leaves its list empty and returns its error, so the
    // reply can carry user shares together with a group error, or the other way round.
    auto users_error = read(ShareType::User, users);
    auto groups_error = read(ShareType::Group, groups);

    // The writer gets a size estimate of 120 bytes per entry plus 80; for example, 3 user and 2
    // group shares give 680.
    JsonWriter out((users.size() + groups.size()) * 120 + 80);
    out.begin_object();
    out.key("users");
    out.array(users, write_share_entry);
    out.key("groups");
    out.array(groups, write_share_entry);
    out.key("usersError");
    write_error_or_null(out, users_error);
    out.key("groupsError");
    write_error_or_null(out, groups_error);
    out.end_object();
    return std::move(out).take();
}

CommandOutcome cmd_update_library_share(AppState& state, const Args& args) {
    auto repo_arg = args.string("repoId");
    // All arguments are read before either is validated, so a target of the wrong type is reported
    // even when the repo id is blank.
    auto target_arg = read_target_argument(args, "target");
    auto permission = args.string("permission");
    PALVORIA_TRY(std::string repo_id, trimmed_identifier(repo_arg));
    PALVORIA_TRY(ShareTarget target, share_target_params(target_arg));
    // Sent exactly as given: the server judges the word.
    std::string word = permission_text(parse_share_permission(permission));
    // The reply is the share entry as the server returned it after the change.
    return with_client(state, [&](ApiClient client) -> Result<Json> {
        PALVORIA_TRY(ShareEntry entry, put_share_permission(client, repo_id, target, word));
        return to_json(entry);
    });
}

CommandOutcome cmd_revoke_library_share(AppState& state, const Args& args) {
    auto repo_arg = args.string("repoId");
    auto target_arg = read_target_argument(args, "target");
    PALVORIA_TRY(std::string repo_id, trimmed_identifier(repo_arg));
    PALVORIA_TRY(ShareTarget target, share_target_params(target_arg));
    // The result of delete_share is returned unchanged.
    return with_client(state, [&](ApiClient client) { return delete_share(client, repo_id, target); });
}

// ------------------------------------------------------------ links

CommandOutcome cmd_list_links(AppState& state, const Args& args) {
    auto kind_arg = args.string("kind");
    auto page = args.page("page");
    auto per_page = args.u32("perPage");
    auto order_by_arg = args.opt_string("orderBy");
    auto direction_arg = args.opt_string("direction");

    PALVORIA_TRY(LinkKind kind, link_kind_argument(kind_arg));
    // An order is built only when orderBy is given. A direction without orderBy is never parsed,
    // so even an invalid direction word is then ignored.
    std::optional<LinkOrder> order;
    if (order_by_arg) {
        auto order_by = parse_link_order_by(*order_by_arg);
        if (!order_by) return AppError::InvalidRequestData(quote_excerpt(*order_by_arg));
        // When only orderBy is given, the direction defaults to descending.
        LinkDirection direction = LinkDirection::Desc;
        if (direction_arg) {
            auto d = parse_link_direction(*direction_arg);
            if (!d) return AppError::InvalidRequestData(quote_excerpt(*direction_arg));
            direction = *d;
        }
        order = LinkOrder{*order_by, direction};
    }

    return with_client(state, [&](ApiClient client) -> Result<JsonText> {
        // The reply takes count from the server and echoes page and perPage as the caller
        // requested them.
        PALVORIA_TRY(LinkPage result, get_links_page(client, kind, page, per_page, order));
        // The size estimate is 260 bytes per link plus 64; 10 links give 2664.
        JsonWriter out(result.links.size() * 260 + 64);
        out.begin_object();
        out.key("links");
        out.array(result.links, write_link);
        out.key("count");
        out.number(result.count);
        out.key("page");
        out.number(page);
        out.key("perPage");
        out.number(per_page);
        out.end_object();
        return std::move(out).take();
    });
}

CommandOutcome cmd_get_link(AppState& state, const Args& args) {
    auto kind_arg = args.string("kind");
    auto token_arg = args.string("token");
    PALVORIA_TRY(LinkKind kind, link_kind_argument(kind_arg));
    PALVORIA_TRY(std::string token, trimmed_identifier(token_arg));
    return with_client(state, [&](ApiClient client) -> Result<Json> {
        PALVORIA_TRY(LinkDetail detail, get_link_detail(client, kind, token));
        // The reply is the link detail that get_link_detail decoded.
        return to_json(detail);
    });
}

CommandOutcome cmd_revoke_link(AppState& state, const Args& args) {
    auto kind_arg = args.string("kind");
    auto token_arg = args.string("token");
    PALVORIA_TRY(LinkKind kind, link_kind_argument(kind_arg));
    PALVORIA_TRY(std::string token, trimmed_identifier(token_arg));
    // Trimming and the kind check run before the delete request is sent.
    return with_client(state, [&](ApiClient client) { return delete_link(client, kind, token); });
}

// ------------------------------------------------------------ share map

JsonText write_share_map(const std::vector<ShareLookupOutcome>& outcomes, std::uint32_t scanned,
                         bool truncated) {
    // A Row points into the outcomes vector and its libraries, so it is valid only while both stay
    // alive and unmodified. The key is share_target_key of the target, used as the last sort
    // tie-break.
    struct Row {
        const CheckedLibrary* library;
        const ShareEntry* entry;
        std::string key;
    };
    std::vector<Row> rows;
    std::vector<const ShareLookupOutcome*> failures;
    for (const auto& outcome : outcomes) {
        // An outcome whose shares are present becomes one row per entry; an empty list gives no
        // rows and is not a failure. Any outcome without shares is listed as a failure.
        if (outcome.shares) {
            for (const auto& entry : *outcome.shares) {
                rows.push_back(Row{outcome.library, &entry, share_target_key(entry.target)});
            }
        } else {
            failures.push_back(&outcome);
        }
    }
    // Byte order of the UTF-8 texts; equal rows keep their collection order.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        // Rows are ordered by library name, then library id so that two libraries with the same
        // name do not interleave, then by target key.
        if (int c = a.library->name.compare(b.library->name)) return c < 0;
        if (int c = a.library->id.compare(b.library->id)) return c < 0;
        return a.key < b.key;
    });
    std::stable_sort(failures.begin(), failures.end(), [](const ShareLookupOutcome* a, const ShareLookupOutcome* b) {
        if (int c = a->library->name.compare(b->library->name)) return c < 0;
        // Failures are ordered by library name; for the same name, a user lookup comes before a
        // group lookup. Pairs that are otherwise equal keep their collection order, because the
        // sort is stable.
        return a->type == ShareType::User && b->type == ShareType::Group;
    });

    JsonWriter out(rows.size() * 320 + failures.size() * 320 + 80);
    out.begin_object();
    out.key("rows");
    out.begin_array();
    for (const auto& row : rows) {
        const CheckedLibrary& lib = *row.library;
        out.begin_object();
        out.key("repoId");
        out.string(lib.id);
        out.key("repoName");
        out.string(lib.name);
        out.key("owner");
        out.string(lib.owner);
        out.key("ownerName");
        out.string(lib.owner_name);
        out.key("ownerContactEmail");
        out.string(lib.owner_contact_email);
        out.key("groupName");
        out.optional_string(lib.group_name);
        out.key("target");
        write_share_target(out, row.entry->target);
        out.key("permission");
        out.string(permission_text(row.entry->permission));
        out.end_object();
    }
    out.end_array();
    out.key("librariesScanned");
    out.number(scanned);
    out.key("truncated");
    out.boolean(truncated);
    out.key("failures");
    out.begin_array();
    for (const auto* f : failures) {
        out.begin_object();
        out.key("repoId");
        out.string(f->library->id);
        out.key("repoName");
        out.string(f->library->name);
        out.key("shareType");
        out.string(share_type_text(f->type));
        out.key("error");
        // The collector sets error on each outcome that lacks shares, so a failure entry always
        // has an error to dereference.
        out.json(command_error_to_json(to_command_error(*f->error)));
        out.end_object();
    }
    out.end_array();
    out.end_object();
    return std::move(out).take();
}

Json build_share_map(const std::vector<ShareLookupOutcome>& outcomes, std::uint32_t scanned,
                     bool truncated) {
    // The value form is the text form parsed back, so both forms come from one writer and cannot
    // differ.
    return Json::parse(write_share_map(outcomes, scanned, truncated).text);
}

Result<JsonText> collect_share_map_text(const ApiClient& client, ProgressReporter& progress) {
    progress.phase("shareMap.libraries", std::nullopt);
    std::vector<CheckedLibrary> libraries;
    bool truncated = false;
    // Pages are numbered from 1. The loop stops at the last page, or after page 50 while more
    // pages remain, and then marks the map truncated. The most libraries read is 50 × 100 = 5000.
    for (std::uint32_t page = 1;; ++page) {
        PALVORIA_TRY(LibraryPageResult read, get_libraries_page(client, page, kShareMapPageSize));
        libraries.insert(libraries.end(), std::make_move_iterator(read.libraries.begin()),
                         std::make_move_iterator(read.libraries.end()));
        progress.advance();
        // The page limit is checked only when a next page exists, so a server whose last page is
        // exactly page 50 is not marked truncated.
        if (!read.page_info.has_next_page) break;
        if (page == kShareMapPageLimit) {
            truncated = true;
            break;
        }
    }
    progress.finish();

    // Lookup i is the user (even i) or group (odd i) lookup of library i / 2.
    const std::size_t lookups = libraries.size() * 2;
    progress.phase("shareMap.shares", static_cast<std::uint32_t>(lookups));
    std::vector<ShareLookupOutcome> outcomes;
    // The libraries vector is not changed after this point, so the library pointers that the
    // workers store stay valid.
    outcomes.reserve(lookups);
    std::mutex outcomes_mutex;
    // Each worker claims its next index with an atomic increment, so each lookup runs exactly
    // once. A worker stops at the first claimed index that is not below lookups.
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        // Each worker keeps its own copy of the client; the pool behind it
        // hands the worker a kept-alive connection for every lookup.
        ApiClient own = client;
        for (std::size_t i = next++; i < lookups; i = next++) {
            ShareLookupOutcome outcome;
            outcome.library = &libraries[i / 2];
            outcome.type = i % 2 == 0 ? ShareType::User : ShareType::Group;
            // An exception from a lookup becomes that lookup's Other error; if it escaped a
            // jthread, the program would terminate.
            try {
                auto shares = get_shares(own, outcome.library->id, outcome.type);
                if (shares.ok()) {
                    outcome.shares = std::move(shares).value();
                } else {
                    outcome.error = std::move(shares).error();
                }
            } catch (const std::exception& e) {
                outcome.error = AppError::Other(e.what());
            }
            progress.advance();
            std::lock_guard lock(outcomes_mutex);
            // Outcomes are appended in completion order, not index order; write_share_map sorts
            // them into a fixed order.
            outcomes.push_back(std::move(outcome));
        }
    };
    {
        std::vector<std::jthread> workers;
        // The calling thread is itself one worker, so extra threads start from w = 1. Six or more
        // lookups use 5 extra threads, 2 lookups use 1, and no libraries means no work at all.
        std::size_t count = std::min(kShareMapLookupsInFlight, lookups);
        for (std::size_t w = 1; w < count; ++w) workers.emplace_back(work);
        if (count > 0) work();
    }  // joined here, before the closing message
    progress.finish();
    // librariesScanned is the number of libraries read, including when the library pass was
    // truncated.
    return write_share_map(outcomes, static_cast<std::uint32_t>(libraries.size()), truncated);
}

Result<Json> collect_share_map(const ApiClient& client, ProgressReporter& progress) {
    PALVORIA_TRY(JsonText map, collect_share_map_text(client, progress));
    return Json::parse(map.text);
}

CommandOutcome cmd_list_share_map(AppState& state, const Args& args) {
    // Progress messages for both phases go to the caller's onProgress channel.
    auto channel = args.channel("onProgress");
    ProgressReporter progress(std::move(channel));
    // The client is copied once; no lock of the state is held while the
    // map is read.
    PALVORIA_TRY(ApiClient client, client_from_state(state));
    return collect_share_map_text(client, progress);
}

}  // namespace palvoria
