/*
 * Tests the command table and the path a call takes from name to answer. A name list expanded from
 * the PALVORIA_COMMANDS X-macro checks that find_command accepts exactly the listed names and that
 * command_name maps each id back to the same text. Calls are built with make_call, whose
 * ReplyHandle wraps a CaptureTarget that appends every resolve or reject to a shared Answers list,
 * so a test can count and inspect what came back. run_one runs one command synchronously against
 * empty_state, so argument rejections and "not connected" errors can be checked without any
 * server. Later tests cover the Args typed readers, throws turned into internalError,
 * ReplyHandle's single answer and invoke_handler's split between unknown and known names.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

#include "api/nas_session.h"
#include "api/server_session.h"
#include "commands/registry.h"
#include "db/database.h"
#include "secrets/secret_store.h"

namespace palvoria {
namespace {

// The stringizing PALVORIA_X makes each command contribute its first parameter as a string
// literal, in table order; the area parameter is dropped.
std::vector<std::string> all_names() {
    return {
#define PALVORIA_X(name, area) #name,
        PALVORIA_COMMANDS(PALVORIA_X)
#undef PALVORIA_X
    };
}

TEST(CommandTable, EveryNameIsFoundAsItself) {
    auto names = all_names();
    // The distinct set two lines on has the same size, which proves the table has no duplicate
    // names.
    ASSERT_EQ(names.size(), 80u);
    // Collects each name's size; the checks after the loop pin 18 distinct sizes from 7 to 25 with
    // none of 9, so 9 and 26 are lengths no command has, which the next test relies on.
    std::set<std::size_t> lengths;
    std::set<std::string> distinct(names.begin(), names.end());
    EXPECT_EQ(distinct.size(), 80u);
    for (const auto& name : names) {
        auto id = find_command(name);
        ASSERT_TRUE(id.has_value()) << name;
        // Round trip: the id found for a name must give back the identical text.
        EXPECT_EQ(command_name(*id), name);
        lengths.insert(name.size());
    }
    EXPECT_EQ(lengths.size(), 18u);
    EXPECT_EQ(*lengths.begin(), 7u);
    EXPECT_EQ(*lengths.rbegin(), 25u);
    EXPECT_FALSE(lengths.count(9));
}

TEST(CommandTable, OnlyExactNamesMatch) {
    for (const auto& name : all_names()) {
        std::string upper_first = name;
        // Subtracting 'a' and adding 'A' turns a lowercase ASCII letter into its uppercase form;
        // all_upper applies the same shift but leaves underscores alone.
        upper_first[0] = static_cast<char>(upper_first[0] - 'a' + 'A');
        std::string all_upper = name;
        std::transform(all_upper.begin(), all_upper.end(), all_upper.begin(),
                       [](char c) { return c == '_' ? c : static_cast<char>(c - 'a' + 'A'); });
        // Each variant must miss: case changes, a leading or trailing space, one character short
        // or long, an embedded NUL (std::string keeps it, so the size grows by one), a
        // plugin-style prefix and a dropped first letter. Together they show matching is exact and
        // byte for byte, with no trimming, case folding or prefix match.
        const std::string variants[] = {
            upper_first, all_upper, " " + name, name + " ", name.substr(0, name.size() - 1),
            name + "s",  name + '\0', "plugin:" + name, name.substr(1),
        };
        for (const auto& v : variants) EXPECT_FALSE(find_command(v).has_value()) << '"' << v << '"';
    }
    EXPECT_FALSE(find_command("").has_value());
    EXPECT_FALSE(find_command("List_profiles").has_value());
    EXPECT_FALSE(find_command("LIST_PROFILES").has_value());
    EXPECT_FALSE(find_command(" list_profiles").has_value());
}

// No command name is 9 or 26 characters long, so any probe of those lengths must miss whatever its
// content; the probes are built from real names so they look close to valid ones.
TEST(CommandTable, NamesOfNineOrTwentySixCharactersAreRefused) {
    std::vector<std::string> probes;
    for (const auto& name : all_names()) {
        for (std::size_t len : {std::size_t{9}, std::size_t{26}}) {
            // For "list_users" (10 characters): at length 9 this gives "list_user"; at length 26
            // the name is appended until "list_userslist_userslist_users" (30) and then cut to 26.
            // The underscore variant pads the same start with '_' instead.
            std::string p = name.substr(0, std::min(len, name.size()));
            while (p.size() < len) p += name;
            probes.push_back(p.substr(0, len));
            std::string underscores = name.substr(0, std::min(len, name.size()));
            underscores.resize(len, '_');
            probes.push_back(underscores);
        }
    }
    // Hand-picked probes: real names cut by one character and plausible names of exactly the
    // refused lengths.
    probes.push_back("nas_statu");
    probes.push_back("list_user");
    probes.push_back("set_library_history_limits");
    probes.push_back("search_libraries_by_owners");
    for (const auto& p : probes) {
        // Guards the probe builder, so a miss proves the length rule rather than a mistyped probe.
        ASSERT_TRUE(p.size() == 9 || p.size() == 26);
        EXPECT_FALSE(find_command(p).has_value()) << p;
    }
}

// ---------------------------------------------------------------- calls

struct Answers {
    // Collects answers in arrival order; the mutex guards list because worker threads add to it
    // while the test thread waits, and cv is notified on each add.
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::pair<bool, Json>> list;  // ok?, value or error

    void add(bool ok, Json v) {
        std::lock_guard lock(mutex);
        list.emplace_back(ok, std::move(v));
        cv.notify_all();
    }
    // Waits up to ten seconds for at least n answers and returns false on timeout, so a call that
    // never answers fails the test instead of hanging it.
    bool wait_for(std::size_t n) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(10), [&] { return list.size() >= n; });
    }
};

// Files each resolve as (true, value) and each reject as (false, error) in the shared Answers; the
// shared_ptr keeps that list alive as long as any target holding it exists.
class CaptureTarget : public ReplyTarget {
public:
    explicit CaptureTarget(std::shared_ptr<Answers> a) : answers_(std::move(a)) {}
    void resolve(Json value) override { answers_->add(true, std::move(value)); }
    void reject(Json error) override { answers_->add(false, std::move(error)); }

private:
    std::shared_ptr<Answers> answers_;
};

CommandCall make_call(std::string name, std::optional<Json> args, const std::shared_ptr<Answers>& answers) {
    CommandCall call;
    // The reply handle is built first because the next line moves name out of its parameter.
    call.reply = ReplyHandle(std::make_unique<CaptureTarget>(answers), name);
    call.name = std::move(name);
    call.args = std::move(args);
    return call;
}

// A state with nothing in it: an empty database without tables, no
// secrets, no session.
AppState empty_state() {
    // On an open failure the test is marked failed and state.db stays unset.
    AppState state;
    auto db = Database::open(":memory:");
    EXPECT_TRUE(db.ok());
    if (db.ok()) state.db = std::make_shared<PoisonableMutex<Database>>(std::move(db).value());
    state.secrets = std::make_shared<MemorySecretStore>();
    state.server_session = std::make_shared<SessionSlot<ServerSession>>();
    state.nas_session = std::make_shared<SessionSlot<NasSession>>();
    state.bulk_gate = std::make_shared<std::mutex>();
    return state;
}

// Runs one call to its answer on this thread.
std::pair<bool, Json> run_one(const std::string& name, std::optional<Json> args) {
    auto answers = std::make_shared<Answers>();
    AppState state = empty_state();
    auto id = find_command(name);
    EXPECT_TRUE(id.has_value()) << name;
    // With the caller's thread doing the work, the single answer must already be recorded when
    // run_command_task returns, which is why the list is read here without waiting.
    run_command_task(*id, make_call(name, std::move(args), answers), state);
    EXPECT_EQ(answers->list.size(), 1u) << name;
    // A missing answer gives (false, null), so the caller fails on a comparison instead of reading
    // an empty list.
    return answers->list.empty() ? std::pair<bool, Json>{false, nullptr} : answers->list.front();
}

std::string args_text(std::string_view key, std::string_view cmd, std::string_view desc) {
    // For key "email", command "delete_user" and description "command delete_user missing required
    // key email" this gives "invalid args `email` for command `delete_user`: command delete_user
    // missing required key email", the same text the page receives.
    return "invalid args `" + std::string(key) + "` for command `" + std::string(cmd) + "`: " + std::string(desc);
}

TEST(ArgumentReader, RejectionTexts) {
    struct Case {
        std::string command;
        std::optional<Json> args;
        std::string key;
        std::string description;
    };
    // Only the first failing key is reported: a string page is named even though perPage is fine,
    // and profileId is named although password is present. Non-object args (array, bare string)
    // read as a missing key, and nullopt stands for a bytes payload. 1.0 is refused as floating
    // point although whole; 4294967296 is one past the u32 maximum and 9223372036854775808 one
    // past the i64 maximum. A channel needs "__CHANNEL__:" followed by a numeric id; "x" and an
    // empty id are both refused.
    const std::vector<Case> cases = {
        {"delete_user", Json::object(), "email", "command delete_user missing required key email"},
        {"list_users", Json::parse(R"({"page":"1","perPage":25})"), "page", "invalid type: string, expected u32"},
        {"list_users", Json::object(), "page", "command list_users missing required key page"},
        {"list_users", Json::array(), "page", "command list_users missing required key page"},
        {"list_users", Json("page"), "page", "command list_users missing required key page"},
        {"list_users", Json::parse(R"({"page":-1,"perPage":25})"), "page", "invalid value: integer, expected u32"},
        {"list_users", Json::parse(R"({"page":1.9,"perPage":25})"), "page", "invalid type: floating point, expected u32"},
        {"list_users", Json::parse(R"({"page":1.0,"perPage":25})"), "page", "invalid type: floating point, expected u32"},
        {"list_users", Json::parse(R"({"page":4294967296,"perPage":25})"), "page", "invalid value: integer, expected u32"},
        {"list_users", Json::parse(R"({"page":null,"perPage":25})"), "page", "invalid type: null, expected u32"},
        {"list_users", Json::parse(R"({"page":1})"), "perPage", "command list_users missing required key perPage"},
        {"list_users", std::nullopt, "page",
         "command list_users expected a value for key page but the IPC call used a bytes payload"},
        {"delete_group", Json::parse(R"({"groupId":"5"})"), "groupId", "invalid type: string, expected i64"},
        {"delete_group", Json::parse(R"({"groupId":9223372036854775808})"), "groupId", "invalid value: integer, expected i64"},
        {"delete_group", Json::parse(R"({"groupId":1e3})"), "groupId", "invalid type: floating point, expected i64"},
        {"remove_group_member", Json::parse(R"({"groupId":1,"email":"a@b","isOwner":1})"), "isOwner",
         "invalid type: integer, expected a boolean"},
        {"add_group_members", Json::parse(R"({"groupId":1,"emails":"a@b"})"), "emails",
         "invalid type: string, expected a sequence"},
        {"add_group_members", Json::parse(R"({"groupId":1,"emails":["a@b",7]})"), "emails",
         "invalid type: integer, expected a string"},
        {"create_user", Json::parse(R"({"input":[]})"), "input", "invalid type: sequence, expected struct NewUserInput"},
        {"connect", Json::parse(R"({"profileId":null})"), "profileId", "invalid type: null, expected a string"},
        {"authenticate", Json::parse(R"({"password":"x"})"), "profileId", "command authenticate missing required key profileId"},
        {"authenticate", Json::parse(R"({"profileId":"p","password":"x","otp":123456})"), "otp",
         "invalid type: integer, expected a string"},
        {"list_share_map", Json::parse(R"({"onProgress":"__CHANNEL__:x"})"), "onProgress",
         "invalid value: string, expected a channel (\"__CHANNEL__:<id>\")"},
        {"list_share_map", Json::parse(R"({"onProgress":"__CHANNEL__:"})"), "onProgress",
         "invalid value: string, expected a channel (\"__CHANNEL__:<id>\")"},
        {"list_share_map", Json::parse(R"({"onProgress":3})"), "onProgress",
         "invalid type: integer, expected a channel (\"__CHANNEL__:<id>\")"},
        {"execute_bulk_plan", Json::parse(R"({"onProgress":"__CHANNEL__:1"})"), "plan",
         "command execute_bulk_plan missing required key plan"},
    };
    for (const auto& c : cases) {
        // run_one builds a fresh empty_state for every case, so no case sees another's effects.
        auto [ok, answer] = run_one(c.command, c.args);
        EXPECT_FALSE(ok) << c.command;
        // An argument rejection is a plain JSON string, unlike command errors, which are objects
        // with a code.
        EXPECT_EQ(answer, Json(args_text(c.key, c.command, c.description)))
            << c.command << " " << (c.args ? c.args->dump() : "<bytes>");
    }
}

TEST(ArgumentReader, ValuesNeverReachTheText) {
    // A wrongly typed password must not be echoed: the rejection describes only the type.
    auto [ok, answer] = run_one("set_user_password", Json::parse(R"({"email":"a@b","password":12345678})"));
    ASSERT_FALSE(ok);
    ASSERT_TRUE(answer.is_string());
    EXPECT_EQ(answer.get<std::string>().find("12345678"), std::string::npos);
}

// Calls whose arguments read fine reach the body, which is not built yet.
TEST(ArgumentReader, ReadableArgumentsReachTheBody) {
    // otp may be absent, null or a string; the i64 minimum reads; an extra orderBy key is allowed;
    // an empty object and an empty array both read as a call with no arguments.
    const std::vector<std::pair<std::string, Json>> cases = {
        {"authenticate", Json::parse(R"({"profileId":"p","password":"x"})")},
        {"authenticate", Json::parse(R"({"profileId":"p","password":"x","otp":null})")},
        {"authenticate", Json::parse(R"({"profileId":"p","password":"x","otp":"123456"})")},
        {"delete_group", Json::parse(R"({"groupId":-9223372036854775808})")},
        {"list_libraries", Json::parse(R"({"page":1,"perPage":25})")},
        {"list_libraries", Json::parse(R"({"page":1,"perPage":25,"orderBy":"size"})")},
        {"list_share_map", Json::parse(R"({"onProgress":"__CHANNEL__:4294967295"})")},
        {"export_share_report", Json::parse(R"({"path":"/tmp/x.xlsx","report":{"sheets":[]}})")},
        {"list_profiles", Json::object()},
        {"disconnect", Json::array()},
    };
    for (const auto& [name, args] : cases) {
        // The body ran: the answer is a success or a command error, never
        // the plain-text argument rejection.
        auto [ok, answer] = run_one(name, args);
        // Success is allowed; only the shape of a failure is checked.
        if (ok) continue;
        // An object answer rules out the string form used by argument rejections.
        ASSERT_TRUE(answer.is_object()) << name << ": " << answer.dump();
        EXPECT_TRUE(answer["code"].is_string()) << name;
    }
    // A built command: its arguments were read, so its body ran and found no session.
    auto [ok, answer] = run_one("list_users", Json::parse(R"({"page":4294967295,"perPage":0,"extra":[1,2]})"));
    EXPECT_FALSE(ok);
    EXPECT_EQ(answer["code"], "notConnectedToServer");
}

TEST(ArgumentReader, EveryCommandAnswersOnce) {
    // With no arguments and no session, no command can have done server work:
    // each answers once (run_one checks), with the argument text or a command
    // error; only the commands without arguments or server calls may succeed.
    for (const auto& name : all_names()) {
        auto [ok, answer] = run_one(name, Json::object());
        if (ok) continue;
        // Either the argument rejection string or an error object with a string code.
        EXPECT_TRUE(answer.is_string() || answer["code"].is_string()) << name << answer.dump();
    }
}

TEST(ArgumentReader, TypedReaders) {
    // The uppercase UUID is read and printed in lowercase; "bad" has too few digits, and the opt_
    // readers tolerate only null or a missing key, not malformed text.
    std::optional<Json> args = Json::parse(R"({
        "id": "6F9619FF-8B86-D011-B42D-00C04FC964FF", "bad": "6f9619ff", "n": null,
        "flag": false, "list": ["a", "b"], "obj": {"k": 1}
    })");
    // Arguments: the command name used in error texts, a pointer to the optional args and a null
    // channel factory, since no channel is read from this reader.
    Args a("probe", &args, nullptr);
    EXPECT_EQ(a.uuid("id").to_string(), "6f9619ff-8b86-d011-b42d-00c04fc964ff");
    EXPECT_FALSE(a.opt_uuid("n").has_value());
    EXPECT_FALSE(a.opt_uuid("missing").has_value());
    EXPECT_THROW((void)a.uuid("bad"), ArgsError);
    EXPECT_THROW((void)a.opt_uuid("bad"), ArgsError);
    EXPECT_EQ(a.opt_boolean("flag"), std::optional<bool>(false));
    EXPECT_EQ(a.strings("list"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(a.object("obj")["k"], 1);
    EXPECT_EQ(a.opt_object("n"), std::nullopt);
    // Numbers built in C++ are held signed; they read like parsed ones.
    std::optional<Json> built = Json{{"page", 3}, {"neg", -3}, {"big", std::int64_t{1} << 32}};
    Args c("probe", &built, nullptr);
    EXPECT_EQ(c.u32("page"), 3u);
    EXPECT_THROW((void)c.u32("neg"), ArgsError);
    EXPECT_THROW((void)c.u32("big"), ArgsError);
    // decode wraps the decoder's ArgTypeError into an ArgsError carrying key and command;
    // ADD_FAILURE fires if nothing is thrown.
    try {
        (void)a.decode<int>("obj", [](const Json&) -> int { throw ArgTypeError("missing field `name`"); });
        ADD_FAILURE();
    } catch (const ArgsError& e) {
        EXPECT_STREQ(e.what(), "invalid args `obj` for command `probe`: missing field `name`");
    }
    // A channel argument becomes the shell's sending end for that number.
    std::uint32_t seen = 0;
    // The factory only records the id it is asked for and returns null; channel still hands back a
    // non-null sink, and its send reports false.
    ChannelFactory factory = [&](std::uint32_t id) -> std::shared_ptr<ChannelSink> {
        seen = id;
        return nullptr;
    };
    std::optional<Json> ch = Json::parse(R"({"c":"__CHANNEL__:42"})");
    Args b("probe", &ch, &factory);
    auto sink = b.channel("c");
    EXPECT_EQ(seen, 42u);
    ASSERT_TRUE(sink);
    EXPECT_FALSE(sink->send(Json(1)));  // no live channel behind it
}

TEST(CommandTask, AThrowIsAnsweredWithInternalError) {
    auto answers = std::make_shared<Answers>();
    // A default AppState with no database or sessions is enough: the throw happens while reading
    // arguments, before the body needs any state.
    AppState state;
    auto call = make_call("list_share_map", Json::parse(R"({"onProgress":"__CHANNEL__:1"})"), answers);
    // The factory throws while list_share_map reads onProgress; run_command_task rejects with code
    // internalError and a message naming the task and quoting the thrown text.
    call.channels = [](std::uint32_t) -> std::shared_ptr<ChannelSink> { throw std::runtime_error("boom"); };
    run_command_task(CommandId::list_share_map, std::move(call), state);
    ASSERT_EQ(answers->list.size(), 1u);
    EXPECT_FALSE(answers->list[0].first);
    EXPECT_EQ(answers->list[0].second["code"], "internalError");
    EXPECT_EQ(answers->list[0].second["message"], "task list_share_map panicked with message \"boom\"");
}

// A moved-from handle is no longer pending, so only the moved-to one answers; destroying that one
// unanswered rejects with internalError. In the second block the first answer wins and the late
// reject is dropped.
TEST(ReplyHandle, ADroppedHandleAnswersInternalErrorOnce) {
    auto answers = std::make_shared<Answers>();
    {
        ReplyHandle h(std::make_unique<CaptureTarget>(answers), "list_users");
        ReplyHandle moved = std::move(h);
        EXPECT_FALSE(h.pending());  // NOLINT: checking the moved-from state
        EXPECT_TRUE(moved.pending());
    }
    // Exactly one answer: the moved-from handle's destruction added none.
    ASSERT_EQ(answers->list.size(), 1u);
    EXPECT_EQ(answers->list[0].second["code"], "internalError");
    {
        ReplyHandle h(std::make_unique<CaptureTarget>(answers), "list_users");
        h.resolve(Json(1));
        h.reject(Json("late"));  // ignored: already answered
    }
    ASSERT_EQ(answers->list.size(), 2u);
    EXPECT_EQ(answers->list[1], (std::pair<bool, Json>{true, Json(1)}));
}

// invoke_handler returns false for an unknown name and leaves the reply pending, so the caller
// owns the "not found" answer; known names are posted to the worker pool and it returns true at
// once.
TEST(InvokeHandler, UnknownNamesStayWithTheCallerKnownNamesRunOnTheWorkers) {
    auto answers = std::make_shared<Answers>();
    // A default AppState has no server session, so both list_users calls end in
    // notConnectedToServer.
    auto state = std::make_shared<AppState>();
    auto unknown = make_call("List_profiles", Json::object(), answers);
    EXPECT_FALSE(invoke_handler(unknown, state));
    EXPECT_TRUE(unknown.reply.pending());
    unknown.reply.reject_text("Command List_profiles not found");

    auto a = make_call("list_users", Json::parse(R"({"page":1,"perPage":25})"), answers);
    auto b = make_call("list_users", Json::parse(R"({"page":2,"perPage":25})"), answers);
    EXPECT_TRUE(invoke_handler(a, state));
    EXPECT_TRUE(invoke_handler(b, state));
    // The worker answers arrive asynchronously, hence the wait for all three.
    ASSERT_TRUE(answers->wait_for(3));
    // The lock is taken because the list is written from worker threads.
    std::lock_guard lock(answers->mutex);
    // The rejection was added on this thread before the posts, so it is first; both worker answers
    // carry the same code, so their order does not matter.
    EXPECT_EQ(answers->list[0].second, Json("Command List_profiles not found"));
    EXPECT_EQ(answers->list[1].second["code"], "notConnectedToServer");
    EXPECT_EQ(answers->list[2].second["code"], "notConnectedToServer");
}

}  // namespace
}  // namespace palvoria
