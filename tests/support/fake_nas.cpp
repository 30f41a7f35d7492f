/*
 * Simulates a Synology File Station web API on top of the test Seafile server. It keeps an
 * in-memory tree keyed by absolute path, along with accounts, live session ids and background move
 * tasks. The constructor installs handle as the fallback; handle runs under one mutex shared with
 * the setup methods and routes logins to login, API discovery to a fixed answer, and all other
 * requests to entry. entry checks the session, pops any scripted failure for the method, then
 * dispatches on the method name and changes the tree in place.
 */
#include "support/fake_nas.h"

#include <algorithm>

namespace palvoria::testing {

namespace {

std::string percent_decode(std::string_view s) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string out;
    // A percent sign followed by two hex digits becomes one byte and '+' becomes a space, so
    // a%2Fb+c gives "a/b c".
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2])));
            i += 2;
            continue;
        }
        out.push_back(s[i] == '+' ? ' ' : s[i]);
    }
    return out;
}

std::map<std::string, std::string> query_params(const std::string& query) {
    std::map<std::string, std::string> out;
    std::size_t pos = 0;
    // The loop runs while pos <= size so the last pair counts. Empty pairs are skipped, a key
    // without '=' maps to an empty value, and a repeated key keeps its last value; a=1&&b gives a
    // = "1" and b = "".
    while (pos <= query.size()) {
        std::size_t end = query.find('&', pos);
        if (end == std::string::npos) end = query.size();
        std::string pair = query.substr(pos, end - pos);
        auto eq = pair.find('=');
        if (!pair.empty()) {
            out[percent_decode(pair.substr(0, eq))] = eq == std::string::npos ? "" : percent_decode(pair.substr(eq + 1));
        }
        pos = end + 1;
    }
    return out;
}

// Both helpers answer with HTTP 200; success or failure is carried only in the body's success
// flag, and fail puts the code under error.code.
FakeReply ok(const Json& data = nullptr) {
    Json body;
    body["success"] = true;
    if (!data.is_null()) body["data"] = data;
    return FakeReply::json(200, body);
}

FakeReply fail(std::uint32_t code) {
    Json body;
    body["success"] = false;
    body["error"] = Json{{"code", code}};
    return FakeReply::json(200, body);
}

std::string parent_of(const std::string& path) {
    auto slash = path.rfind('/');
    // A path whose only slash is its first character has '/' as its parent, so /a gives / and /a/b
    // gives /a.
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) { return path.substr(path.rfind('/') + 1); }

Json parse_or_null(const std::string& text) {
    try {
        return Json::parse(text);
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

FakeNas::FakeNas() : FakeNas(Options{}) {}

FakeNas::FakeNas(Options options)
    : pki_(options.pki ? options.pki : &test_pki()),
      server_(FakeSeafile::Options{true, "/webapi/", pki_}) {
    server_.fallback([this](const RecordedRequest& r) { return handle(r); });
}

void FakeNas::add_account(std::string account, std::string password) {
    std::lock_guard lock(mutex_);
    accounts_[std::move(account)] = std::move(password);
}

void FakeNas::require_otp(std::string code) {
    std::lock_guard lock(mutex_);
    otp_ = std::move(code);
}

void FakeNas::set_sids(std::vector<std::string> sids) {
    std::lock_guard lock(mutex_);
    next_sids_ = std::move(sids);
}

void FakeNas::set_api_path(std::string path) {
    std::lock_guard lock(mutex_);
    api_path_ = std::move(path);
}

void FakeNas::expire_sessions() {
    std::lock_guard lock(mutex_);
    // Clearing the live ids makes every later request with an old sid fail with 119 until the
    // client logs in again.
    live_.clear();
}

void FakeNas::fail_next(std::string method, std::uint32_t code) {
    std::lock_guard lock(mutex_);
    // Failures queue per method name and are handed out first in, first out, one per matching
    // request.
    failures_[std::move(method)].push_back(code);
}

void FakeNas::set_move_polls(int polls) {
    std::lock_guard lock(mutex_);
    move_polls_ = polls;
}

void FakeNas::add_folder(const std::string& path, std::int64_t mtime) {
    std::lock_guard lock(mutex_);
    tree_[path] = Node{true, {}, mtime};
}

void FakeNas::add_file(const std::string& path, std::string content, std::int64_t mtime) {
    std::lock_guard lock(mutex_);
    tree_[path] = Node{false, std::move(content), mtime};
}

bool FakeNas::exists(const std::string& path) const {
    std::lock_guard lock(mutex_);
    return tree_.count(path) > 0;
}

std::optional<std::string> FakeNas::content(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto it = tree_.find(path);
    if (it == tree_.end() || it->second.dir) return std::nullopt;
    return it->second.content;
}

std::vector<RecordedRequest> FakeNas::calls(const std::string& method) const {
    std::vector<RecordedRequest> out;
    // A request counts when it is not a login or API query and its query holds method=<name>&; for
    // "upload", any POST counts as well.
    for (auto& r : server_.requests()) {
        if (r.path != "/webapi/auth.cgi" && r.path != "/webapi/query.cgi" &&
            (r.query.find("method=" + method + "&") != std::string::npos ||
             (method == "upload" && r.method == "POST")))
            out.push_back(r);
    }
    return out;
}

std::size_t FakeNas::logins() const {
    std::size_t n = 0;
    for (auto& r : server_.requests())
        if (r.path == "/webapi/auth.cgi") ++n;
    return n;
}

FakeReply FakeNas::handle(const RecordedRequest& r) {
    // One lock covers the whole request, so setup calls from the test thread cannot change the
    // tree, sessions or tasks partway through a handler.
    std::lock_guard lock(mutex_);
    if (r.path == "/webapi/auth.cgi" && r.method == "POST") return login(r);
    if (r.path == "/webapi/query.cgi") {
        if (api_path_.empty()) return fail(102);
        return ok(Json{{"SYNO.API.Auth", {{"path", "auth.cgi"}, {"maxVersion", 7}}},
                       {"SYNO.FileStation.List", {{"path", api_path_}, {"maxVersion", 2}}}});
    }
    return entry(r);
}

FakeReply FakeNas::login(const RecordedRequest& r) {
    auto account = r.form_value("account");
    auto password = r.form_value("passwd");
    auto it = account ? accounts_.find(*account) : accounts_.end();
    // A missing account, a missing password and a wrong password all fail with the same 400, and
    // this is checked before any one-time code.
    if (it == accounts_.end() || !password || it->second != *password) return fail(400);
    if (otp_) {
        auto code = r.form_value("otp_code");
        if (!code) return fail(403);
        if (*code != *otp_) return fail(404);
    }
    std::string sid;
    // Scripted sids are handed out in order; once they run out, sid-<n> values from a running
    // counter follow.
    if (!next_sids_.empty()) {
        sid = next_sids_.front();
        next_sids_.erase(next_sids_.begin());
    } else {
        sid = "sid-" + std::to_string(++sid_counter_);
    }
    live_.insert(sid);
    return ok(Json{{"sid", sid}, {"did", "device"}});
}

std::vector<std::pair<std::string, const FakeNas::Node*>> FakeNas::children(const std::string& folder) const {
    std::vector<std::pair<std::string, const Node*>> out;
    for (const auto& [path, node] : tree_)
        if (path != folder && parent_of(path) == folder) out.emplace_back(path, &node);
    return out;
}

FakeReply FakeNas::list(const std::map<std::string, std::string>& p, bool shares) {
    std::string folder = "/";
    if (!shares) {
        // folder_path must be a JSON string including its quotes, so a bare /home fails to parse
        // and the call fails with 401.
        Json fp = parse_or_null(p.count("folder_path") ? p.at("folder_path") : "");
        if (!fp.is_string()) return fail(401);
        folder = fp.get<std::string>();
        auto it = tree_.find(folder);
        if (it == tree_.end() || !it->second.dir) return fail(408);
    }
    auto entries = children(folder);
    std::string sort_by = parse_or_null(p.count("sort_by") ? p.at("sort_by") : "\"name\"").get<std::string>();
    std::string direction = parse_or_null(p.count("sort_direction") ? p.at("sort_direction") : "\"asc\"").get<std::string>();
    // The sort is stable and by full path unless sort_by is size or mtime; desc reverses the
    // sorted order afterwards, so ties flip as well.
    std::stable_sort(entries.begin(), entries.end(), [&](const auto& a, const auto& b) {
        if (sort_by == "size") return a.second->content.size() < b.second->content.size();
        if (sort_by == "mtime") return a.second->mtime < b.second->mtime;
        return a.first < b.first;
    });
    if (direction == "desc") std::reverse(entries.begin(), entries.end());
    std::uint64_t offset = std::stoull(p.count("offset") ? p.at("offset") : "0");
    // A missing limit reads as 0, so such a call returns no items but still reports total and
    // offset.
    std::uint64_t limit = std::stoull(p.count("limit") ? p.at("limit") : "0");
    Json items = Json::array();
    // With offset 2 and limit 3 on 6 entries, indexes 2 to 4 are returned; total is the full child
    // count either way.
    for (std::uint64_t i = offset; i < entries.size() && i < offset + limit; ++i) {
        const auto& [path, node] = entries[i];
        Json e;
        if (!shares) e["isdir"] = node->dir;
        e["name"] = name_of(path);
        e["path"] = path;
        Json additional;
        if (!shares) additional["size"] = node->dir ? 4096 : node->content.size();
        additional["time"] = Json{{"atime", node->mtime}, {"mtime", node->mtime}};
        e["additional"] = additional;
        items.push_back(e);
    }
    Json data;
    data[shares ? "shares" : "files"] = items;
    data["total"] = entries.size();
    data["offset"] = offset;
    return ok(data);
}

void FakeNas::move_now(const Task& t) {
    // Each source moves with its whole subtree by cutting off its parent's prefix: moving /a/b
    // into /c turns /a/b/x into /c/b/x, and from the root, /b/x also becomes /c/b/x.
    for (const auto& src : t.paths) {
        std::string base = parent_of(src);
        std::vector<std::pair<std::string, Node>> moved;
        for (auto it = tree_.begin(); it != tree_.end();) {
            if (it->first == src || it->first.rfind(src + "/", 0) == 0) {
                moved.emplace_back(t.dest + it->first.substr(base == "/" ? 0 : base.size()), it->second);
                it = tree_.erase(it);
            } else {
                ++it;
            }
        }
        // Entries are collected first and reinserted only after the scan, so no new key lands in
        // the range being erased; an existing entry at a target path is overwritten.
        for (auto& [p, n] : moved) tree_[p] = n;
    }
}

FakeReply FakeNas::upload(const RecordedRequest& r) {
    const std::vector<std::string> order = {"api", "version", "method", "path", "create_parents", "file"};
    // The upload must have exactly these six parts in this order, and only the last may carry a
    // content type; anything else fails with 990.
    if (r.parts.size() != order.size()) return fail(990);
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (r.parts[i].name != order[i]) return fail(990);
        if (i + 1 < order.size() && !r.parts[i].content_type.empty()) return fail(990);
    }
    if (r.parts[0].content != "SYNO.FileStation.Upload" || r.parts[1].content != "2" ||
        r.parts[2].content != "upload" || r.parts[4].content != "false")
        return fail(990);
    const std::string& folder = r.parts[3].content;
    auto it = tree_.find(folder);
    if (it == tree_.end() || !it->second.dir) return fail(408);
    // The file lands directly in the folder under the part's filename with a fixed mtime, and an
    // existing path fails with 414.
    std::string target = (folder == "/" ? "" : folder) + "/" + r.parts[5].filename;
    if (tree_.count(target)) return fail(414);
    tree_[target] = Node{false, r.parts[5].content, 1700000000};
    return ok();
}

FakeReply FakeNas::entry(const RecordedRequest& r) {
    auto p = query_params(r.query);
    std::string method = r.method == "POST" ? "upload" : (p.count("method") ? p.at("method") : "");
    std::string sid = p.count("_sid") ? p.at("_sid") : "";
    // The session check comes before scripted failures, so a request with a dead sid does not use
    // one up.
    if (!live_.count(sid)) return fail(119);
    auto f = failures_.find(method);
    if (f != failures_.end() && !f->second.empty()) {
        std::uint32_t code = f->second.front();
        f->second.erase(f->second.begin());
        return fail(code);
    }
    if (method == "upload") return upload(r);
    if (method == "list_share") return list(p, true);
    if (method == "list") return list(p, false);
    Json path = parse_or_null(p.count("path") ? p.at("path") : "");
    if (method == "create") {
        Json folder = parse_or_null(p["folder_path"]);
        Json name = parse_or_null(p["name"]);
        if (!folder.is_array() || folder.size() != 1 || !name.is_array() || name.size() != 1) return fail(401);
        std::string parent = folder[0].get<std::string>();
        if (!tree_.count(parent)) return fail(408);
        std::string target = parent + "/" + name[0].get<std::string>();
        if (tree_.count(target)) return fail(414);
        tree_[target] = Node{true, {}, 1700000000};
        return ok(Json{{"folders", Json::array({Json{{"path", target}}})}});
    }
    if (method == "rename") {
        Json name = parse_or_null(p["name"]);
        if (!path.is_array() || path.size() != 1 || !name.is_array() || name.size() != 1) return fail(401);
        std::string src = path[0].get<std::string>();
        if (!tree_.count(src)) return fail(408);
        std::string dst = parent_of(src) + "/" + name[0].get<std::string>();
        if (tree_.count(dst)) return fail(414);
        std::vector<std::pair<std::string, Node>> moved;
        for (auto it = tree_.begin(); it != tree_.end();) {
            if (it->first == src || it->first.rfind(src + "/", 0) == 0) {
                moved.emplace_back(dst + it->first.substr(src.size()), it->second);
                it = tree_.erase(it);
            } else {
                ++it;
            }
        }
        for (auto& [k, n] : moved) tree_[k] = n;
        return ok();
    }
    if (method == "delete") {
        if (!path.is_array()) return fail(401);
        for (const auto& item : path) {
            std::string target = item.get<std::string>();
            // Paths are deleted one at a time, so if a later path is missing, the earlier
            // deletions stay applied.
            if (!tree_.count(target)) return fail(408);
            for (auto it = tree_.begin(); it != tree_.end();) {
                if (it->first == target || it->first.rfind(target + "/", 0) == 0) it = tree_.erase(it);
                else ++it;
            }
        }
        return ok();
    }
    if (method == "start") {
        Json dest = parse_or_null(p["dest_folder_path"]);
        if (!path.is_array() || !dest.is_string() || p["remove_src"] != "true") return fail(401);
        Task t;
        for (const auto& item : path) t.paths.push_back(item.get<std::string>());
        t.dest = dest.get<std::string>();
        // The task copies move_polls_ when it starts, so changing that value later does not affect
        // tasks already started.
        t.polls_left = move_polls_;
        std::string id = "FileStation_" + std::to_string(++task_counter_);
        tasks_[id] = t;
        return ok(Json{{"taskid", id}});
    }
    if (method == "status") {
        Json id = parse_or_null(p["taskid"]);
        if (!id.is_string() || !tasks_.count(id.get<std::string>())) return fail(599);
        Task& t = tasks_[id.get<std::string>()];
        // With move_polls_ at 2, the first two status calls report unfinished, the third moves the
        // files and reports finished, and later calls keep reporting finished. A negative count
        // other than -2 never finishes.
        if (t.polls_left == 0) {
            move_now(t);
            t.polls_left = -2;  // done
            return ok(Json{{"finished", true}, {"progress", 1}});
        }
        if (t.polls_left == -2) return ok(Json{{"finished", true}});
        if (t.polls_left > 0) --t.polls_left;
        return ok(Json{{"finished", false}, {"progress", 0.5}});
    }
    if (method == "download") {
        // mode must be the JSON text of the string download, quotes included.
        if (!path.is_array() || path.size() != 1 || p["mode"] != "\"download\"") return fail(401);
        auto it = tree_.find(path[0].get<std::string>());
        if (it == tree_.end() || it->second.dir) return fail(408);
        return FakeReply::text(200, it->second.content, "application/octet-stream");
    }
    return fail(103);
}

}  // namespace palvoria::testing
