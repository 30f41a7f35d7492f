/*
 * Simulates the parts of the Seafile v2.1 admin web API that bulk account operations use, backed
 * by a BulkModel shared between the test and the fake server. serve_bulk_model installs answer as
 * a FakeSeafile's fallback. Each request then takes the model's mutex, is split into path segments
 * and is routed by the segment after api/v2.1/admin. A request may change the model's active
 * flags, group members, library owners, shares or links, and a test can check them afterwards.
 * bulk_state_on builds an AppState whose server session already uses a client of the fake for a
 * given profile.
 */
#include "support/fake_bulk.h"

#include <algorithm>
#include <stdexcept>

#include "api/nas_session.h"
#include "api/server_session.h"
#include "db/database.h"
#include "db/migrate.h"
#include "secrets/secret_store.h"

namespace palvoria::testing {
namespace {

// Example: "/api/v2.1/admin/users/a%40b.org/groups" gives api, v2.1, admin, users, a%40b.org,
// groups. A trailing slash adds no segment, a doubled slash adds an empty one, and an empty path
// gives none. Segments stay percent-encoded.
std::vector<std::string> split_path(std::string_view path) {
    if (!path.empty() && path.front() == '/') path.remove_prefix(1);
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= path.size()) {
        auto slash = path.find('/', start);
        if (slash == std::string_view::npos) {
            if (start < path.size()) out.emplace_back(path.substr(start));
            break;
        }
        out.emplace_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return out;
}

// Accepts only text that stoll consumes whole, so "12x" and out-of-range numbers give nullopt
// rather than a throw.
std::optional<std::int64_t> to_id(const std::string& text) {
    try {
        std::size_t used = 0;
        auto n = std::stoll(text, &used);
        if (used != text.size()) return std::nullopt;
        return n;
    } catch (...) {
        return std::nullopt;
    }
}

FakeReply not_found(std::string text) { return FakeReply::error_msg(404, std::move(text)); }

FakeReply link_page(const BulkModel& m, const std::string& kind, const RecordedRequest& r) {
    // page counts from 1. The defaults are page 1 with 25 per page.
    const std::size_t page = std::stoul(r.query_value("page").value_or("1"));
    const std::size_t per_page = std::stoul(r.query_value("per_page").value_or("25"));
    Json list = Json::array();
    std::size_t index = 0;
    for (const auto& l : m.links) {
        if (l.kind != kind) continue;
        // Keeps the items of this kind whose position falls on the page. With page 2 and per_page
        // 25, that is positions 25 to 49.
        if (index >= (page - 1) * per_page && index < page * per_page) {
            Json item = Json::object();
            item[kind == "share" ? "obj_name" : "path"] = l.name;
            item["token"] = l.token;
            item["creator_email"] = l.creator;
            list.push_back(std::move(item));
        }
        ++index;
    }
    Json body = Json::object();
    body[kind == "share" ? "share_link_list" : "upload_link_list"] = std::move(list);
    // count is the total number of links of this kind, not the size of the page.
    body["count"] = index;
    return FakeReply::json(200, body);
}

FakeReply answer(BulkModel& m, const RecordedRequest& r) {
    // The lock covers the whole request, so a test that reads the model under the same mutex never
    // sees half an update.
    std::lock_guard lock(m.mutex);
    auto p = split_path(r.path);
    // Anything outside api/v2.1/admin gets the same 404 as an unknown route below.
    if (p.size() < 4 || p[0] != "api" || p[1] != "v2.1" || p[2] != "admin") return not_found("no route in the fake server");
    const std::string& area = p[3];

    if (area == "users" && p.size() >= 5) {
        const std::string email = percent_decode(p[4]);
        if (!m.active.contains(email)) return not_found("User " + email + " not found.");
        if (p.size() == 6 && p[5] == "groups" && r.method == "GET") {
            Json list = Json::array();
            for (const auto& g : m.groups) {
                auto it = g.members.find(email);
                if (it == g.members.end()) continue;
                list.push_back({{"id", g.id}, {"name", g.name}, {"owner_email", "owner@example.org"},
                                {"owner_name", "Owner"}, {"role", it->second},
                                {"created_at", "2024-01-02T03:04:05+00:00"}});
            }
            return FakeReply::json(200, {{"group_list", list}});
        }
        if (p.size() == 6 && p[5] == "beshared-repos" && r.method == "GET") {
            Json list = Json::array();
            for (const auto& s : m.shares) {
                if (s.to == email) list.push_back({{"id", s.repo_id}, {"name", s.repo_name}, {"owner_name", "Someone"}});
            }
            return FakeReply::json(200, {{"repo_list", list}});
        }
        // One account as Seafile 11 Professional answers it: the transfer
        // limits in kB/s as fractions (round(bytes / 1000, 2)).
        const auto single_user = [&] {
            // active[email] cannot insert here, because the email was checked above.
            return Json{{"email", email},
                        {"name", ""},
                        {"is_active", m.active[email]},
                        {"upload_rate_limit", 1.54},
                        {"download_rate_limit", 0.0}};
        };
        if (p.size() == 5 && r.method == "GET") return FakeReply::json(200, single_user());
        if (p.size() == 5 && r.method == "PUT") {
            // Only the form text "True" activates. Any other value deactivates, and a missing
            // field changes nothing.
            if (auto v = r.form_value("is_active")) m.active[email] = *v == "True";
            return FakeReply::json(200, single_user());
        }
    }

    if (area == "groups" && p.size() >= 6) {
        auto id = to_id(p[4]);
        // A non-numeric id and an unknown id both give the same 404.
        BulkModel::Group* g = id ? m.group(*id) : nullptr;
        if (!g) return not_found("Group " + p[4] + " not found.");
        if (p[5] == "libraries" && p.size() == 6 && r.method == "GET") {
            Json list = Json::array();
            for (const auto& l : g->libraries) {
                list.push_back({{"repo_id", "g-" + l.name}, {"name", l.name}, {"size", 1},
                                {"shared_by_name", "Owner"}, {"permission", l.permission}, {"encrypted", false}});
            }
            return FakeReply::json(200, {{"libraries", list}});
        }
        if (p[5] == "members" && p.size() == 7 && r.method == "DELETE") {
            const std::string email = percent_decode(p[6]);
            // Removing a non-member gives a 400, not a 404.
            if (g->members.erase(email) == 0) return FakeReply::error_msg(400, email + " is not a group member.");
            return FakeReply::json(200, {{"success", true}});
        }
        if (p[5] == "members" && p.size() == 6 && r.method == "POST") {
            Json success = Json::array();
            Json failed = Json::array();
            // Each email form field is handled in order, and the reply is 200 even when every one
            // fails. Example: x sent twice for an active non-member x adds x once and reports the
            // second as already a member.
            for (const auto& [key, email] : r.form()) {
                if (key != "email") continue;
                if (!m.active.contains(email)) {
                    failed.push_back({{"email", email}, {"error_msg", "User " + email + " not found."}});
                } else if (g->members.contains(email)) {
                    failed.push_back({{"email", email}, {"error_msg", "Is already group member"}});
                } else {
                    g->members[email] = "Member";
                    success.push_back({{"email", email}, {"name", ""}, {"role", "Member"}, {"is_admin", false}});
                }
            }
            return FakeReply::json(200, {{"success", success}, {"failed", failed}});
        }
    }

    if (area == "libraries") {
        if (p.size() == 4 && r.method == "GET") {
            // Without an owner query the filter is the empty string, which matches only libraries
            // whose owner is empty.
            const std::string owner = r.query_value("owner").value_or("");
            Json repos = Json::array();
            for (const auto& l : m.libraries) {
                if (l.owner != owner) continue;
                repos.push_back({{"id", l.id}, {"name", l.name}, {"owner", l.owner}, {"owner_email", l.owner},
                                 {"owner_name", ""}, {"size", 0}, {"file_count", 0}, {"encrypted", false},
                                 {"status", "normal"}, {"last_modified", "2024-01-02T03:04:05+00:00"}});
            }
            return FakeReply::json(200, {{"name", owner}, {"repos", repos}});
        }
        if (p.size() == 5 && r.method == "PUT") {
            const std::string id = percent_decode(p[4]);
            auto it = std::find_if(m.libraries.begin(), m.libraries.end(), [&](const auto& l) { return l.id == id; });
            if (it == m.libraries.end()) return not_found("Library " + id + " not found.");
            // The new owner must be an active account. With no owner field the library is returned
            // unchanged.
            auto owner = r.form_value("owner");
            if (owner) {
                if (!m.active.contains(*owner)) return not_found("User " + *owner + " not found.");
                it->owner = *owner;
            }
            return FakeReply::json(200, {{"id", it->id}, {"name", it->name}, {"owner", it->owner},
                                         {"owner_email", it->owner}, {"size", 0}, {"encrypted", false},
                                         {"status", "normal"}});
        }
    }

    if (area == "shares" && p.size() == 4 && r.method == "DELETE") {
        const auto repo = r.form_value("repo_id").value_or("");
        const auto to = r.form_value("share_to").value_or("");
        // Only the first share that matches both form fields is removed.
        auto it = std::find_if(m.shares.begin(), m.shares.end(),
                               [&](const auto& s) { return s.repo_id == repo && s.to == to; });
        if (it == m.shares.end()) return not_found("Shared items not found.");
        m.shares.erase(it);
        return FakeReply::json(200, {{"success", true}});
    }

    if ((area == "share-links" || area == "upload-links")) {
        // Both areas use the same link list, told apart by kind, so a delete finds a token only
        // among links of its own kind.
        const std::string kind = area == "share-links" ? "share" : "upload";
        if (p.size() == 4 && r.method == "GET") return link_page(m, kind, r);
        if (p.size() == 5 && r.method == "DELETE") {
            const std::string token = percent_decode(p[4]);
            auto it = std::find_if(m.links.begin(), m.links.end(),
                                   [&](const auto& l) { return l.kind == kind && l.token == token; });
            if (it == m.links.end()) return not_found("Link " + token + " not found.");
            m.links.erase(it);
            return FakeReply::json(200, {{"success", true}});
        }
    }
    return not_found("no route in the fake server");
}

}  // namespace

// The returned pointer points into groups and holds only while that vector is not resized.
BulkModel::Group* BulkModel::group(std::int64_t id) {
    for (auto& g : groups) {
        if (g.id == id) return &g;
    }
    return nullptr;
}

const BulkModel::Library* BulkModel::library(const std::string& id) const {
    for (const auto& l : libraries) {
        if (l.id == id) return &l;
    }
    return nullptr;
}

std::size_t BulkModel::count_links(const std::string& kind) const {
    return static_cast<std::size_t>(
        std::count_if(links.begin(), links.end(), [&](const Link& l) { return l.kind == kind; }));
}

std::string percent_decode(std::string_view text) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Decodes %XX with hex digits of either case, so %40 becomes '@'. A % without two hex
        // digits after it is copied as it is, and '+' stays '+'.
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

void serve_bulk_model(FakeSeafile& fake, std::shared_ptr<BulkModel> model) {
    // The lambda holds the shared_ptr, so the model lives as long as the fake keeps the handler.
    fake.fallback([model](const RecordedRequest& r) { return answer(*model, r); });
}

std::shared_ptr<AppState> bulk_state_on(const std::filesystem::path& db_path, const FakeSeafile& fake,
                                        const Uuid& profile) {
    // Migrates the database at the caller's path and throws if that or the client fails. The file
    // is not removed here.
    auto db = migrate_db(db_path.string());
    if (!db.ok()) throw std::runtime_error("cannot open the test database: " + error_message(db.error()));
    auto client = fake.make_client("T");
    if (!client.ok()) throw std::runtime_error("cannot make a client: " + error_message(client.error()));
    auto state = std::make_shared<AppState>();
    state->db = std::make_shared<PoisonableMutex<Database>>(std::move(db).value());
    state->secrets = std::make_shared<MemorySecretStore>();
    state->server_session = std::make_shared<SessionSlot<ServerSession>>();
    // The session reports version 11.0.3, the Ce edition and the given profile, and uses the
    // fake's client. The client options come from the same fake.
    state->server_session->value = ServerSession{std::move(client).value(), {}, {11, 0, 3}, Edition::Ce, profile};
    state->nas_session = std::make_shared<SessionSlot<NasSession>>();
    state->bulk_gate = std::make_shared<std::mutex>();
    state->client_options = std::make_shared<const ClientOptions>(fake.client_options());
    return state;
}

}  // namespace palvoria::testing
