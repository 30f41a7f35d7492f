/*
 * Checks how an AppError becomes a CommandError with a code, a message and a detail, and how that
 * record is written to JSON text and read back. to_command_error builds the record.
 * serialize_command_error and command_error_to_json write it with members in the order code,
 * message, detail. parse_command_error reads text back, takes either an object or a three-element
 * array, and reports each refusal as a Json-kind error. The later tests cover PoisonableMutex:
 * after a task throws while holding its guard, each later lock gets a Poison that still exposes
 * the guarded value and turns into internalError; run_blocking turns a thrown exception into that
 * same code.
 */
#include "core/command_error.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/thread_pool.h"

namespace palvoria {
namespace {

TEST(CommandErrorText, ExactCompactForm) {
    struct Case {
        AppError error;
        std::string text;
    };
    const Case cases[] = {
        {AppError::EmptyAddress(), R"({"code":"emptyAddress","message":"üres cím","detail":null})"},
        {AppError::GroupNameConflict("X"),
         R"({"code":"groupNameConflict","message":"ilyen nevű csoport már van: X","detail":"X"})"},
        {AppError::InvalidUrl("a\"b\\c\n\x01/\x7f"),
         R"({"code":"invalidUrl","message":"érvénytelen szerver cím: a\"b\\c\n\u0001/)" "\x7f"
         R"(","detail":"a\"b\\c\n\u0001/)" "\x7f" R"("})"},
        // Bytes that are not UTF-8 become U+FFFD instead of failing the write.
        {AppError::UnexpectedResponse("bad \xff byte"),
         R"({"code":"unexpectedResponse","message":"a szerver váratlan választ adott: bad � byte","detail":"bad � byte"})"},
    };
    for (const auto& c : cases) {
        // Serialising the converted record tests the text the caller receives, not just the
        // AppError.
        EXPECT_EQ(serialize_command_error(to_command_error(c.error)), c.text);
    }
}

// to_invoke_error gives an object with exactly three members, and an error without payload carries
// detail as JSON null rather than leaving the key out.
TEST(CommandErrorText, InvokeErrorIsTheSameObject) {
    auto ce = to_command_error(AppError::EmptyAddress());
    Json v = to_invoke_error(ce);
    ASSERT_TRUE(v.is_object());
    EXPECT_EQ(v.size(), 3u);
    EXPECT_EQ(v["code"], "emptyAddress");
    EXPECT_EQ(v["message"], "üres cím");
    EXPECT_TRUE(v["detail"].is_null());
    // Embedded in a larger reply it keeps its member order.
    Json reply = Json::object();
    // The expected dump puts item before error, which holds only if Json keeps insertion order
    // rather than sorting keys; the nested error keeps code, message, detail.
    reply["item"] = "x";
    reply["error"] = command_error_to_json(ce);
    EXPECT_EQ(reply.dump(), R"({"item":"x","error":{"code":"emptyAddress","message":"üres cím","detail":null}})");
}

// A round trip through text must give an equal CommandError for a wrapped error chain, a UUID
// payload, a two-part payload, tab, quote, backslash and control characters, multi-byte text with
// an emoji, and a variant without payload.
TEST(CommandErrorText, RoundTripsEveryVariantAndAwkwardTexts) {
    std::vector<AppError> errors = {
        AppError::Network(make_error_object("A", make_error_object("B"))),
        AppError::ProfileNotFound(Uuid::random_v4()),
        AppError::UnsupportedServer("7.0.5", "11.0.0"),
        AppError::Other("tab\there \"quoted\" back\\slash \x1f end"),
        AppError::WeakPassword("ünnepi 🎉 jelszó"),
        AppError::BulkAlreadyRunning(),
    };
    for (const auto& e : errors) {
        auto ce = to_command_error(e);
        auto back = parse_command_error(serialize_command_error(ce));
        ASSERT_TRUE(back.ok()) << error_message(back.error());
        EXPECT_EQ(*back, ce);
    }
}

TEST(CommandErrorReadBack, AcceptedAndRefusedForms) {
    struct Case {
        std::string text;
        std::optional<CommandError> expected;  // none: must fail
        std::string failure_part = {};
    };
    const CommandError net{"network", "a szerver nem érhető el: x", "x"};
    const CommandError net_no_detail{"network", "a szerver nem érhető el: x", std::nullopt};
    // Accepted: detail absent or null both give nullopt, unknown members such as extra are
    // skipped, member order does not matter, and a three-element array is read by position.
    // Refused: a missing code or message, a repeated member even when its second value is null,
    // wrong member types, arrays of two or four elements, values that are not containers, trailing
    // text and empty input.
    const Case cases[] = {
        {R"({"code":"network","message":"a szerver nem érhető el: x","detail":"x"})", net},
        {R"({"code":"network","message":"a szerver nem érhető el: x"})", net_no_detail},
        {R"({"code":"network","message":"a szerver nem érhető el: x","detail":null})", net_no_detail},
        {R"({"extra":[1,{"a":2}],"detail":"x","message":"a szerver nem érhető el: x","code":"network"})", net},
        {R"(["network","a szerver nem érhető el: x","x"])", net},
        {R"(["network","a szerver nem érhető el: x",null])", net_no_detail},
        {R"({"code":"network"})", std::nullopt, "missing field `message`"},
        {R"({"message":"m"})", std::nullopt, "missing field `code`"},
        {R"({"code":"a","code":"b","message":"m"})", std::nullopt, "duplicate field `code`"},
        {R"({"code":"a","message":"m","detail":"x","detail":null})", std::nullopt, "duplicate field `detail`"},
        {R"({"code":1,"message":"m"})", std::nullopt, "invalid type: integer `1`"},
        {R"({"code":"a","message":"m","detail":5})", std::nullopt, "invalid type"},
        {R"(["a","m"])", std::nullopt, "expected struct CommandError"},
        {R"(["a","m",null,null])", std::nullopt, "expected struct CommandError"},
        {R"("text")", std::nullopt, "expected struct CommandError"},
        {R"(null)", std::nullopt, "expected struct CommandError"},
        {R"({"code":"a","message":"m"} trailing)", std::nullopt, "parse error"},
        {"", std::nullopt, "parse error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = parse_command_error(c.text);
        if (c.expected) {
            ASSERT_TRUE(r.ok()) << error_message(r.error());
            EXPECT_EQ(*r, *c.expected);
        } else {
            ASSERT_FALSE(r.ok());
            // Syntax errors and shape errors are both reported with ErrorKind::Json; failure_part
            // is matched with find, so the rest of the wording may vary.
            EXPECT_EQ(r.error().kind(), ErrorKind::Json);
            EXPECT_NE(error_message(r.error()).find(c.failure_part), std::string::npos)
                << error_message(r.error());
        }
    }
}

// The guarded value is set to 1 before the throw, and the later Poison must still show that write.
// The exception leaves the block while the guard is held, and that is what marks the mutex.
TEST(PoisonedLock, EveryLaterUserGetsTheSameRejection) {
    PoisonableMutex<int> m(0);
    EXPECT_THROW(
        {
            auto r = m.lock();
            auto& g = std::get<PoisonableMutex<int>::Guard>(r);
            *g = 1;
            throw std::runtime_error("task failed while holding the lock");
        },
        std::runtime_error);
    ASSERT_TRUE(m.is_poisoned());
    const std::string expected =
        R"({"code":"internalError","message":"poisoned lock: another task failed inside","detail":"poisoned lock: another task failed inside"})";
    // Three attempts in a row show that building the report does not clear the mark: each attempt
    // gets a Poison and the same text, with message and detail equal.
    for (int attempt = 0; attempt < 3; ++attempt) {
        auto r = m.lock();  // would deadlock if an earlier report kept the lock
        auto* poison = std::get_if<PoisonableMutex<int>::Poison>(&r);
        ASSERT_NE(poison, nullptr);
        EXPECT_EQ(*poison->guard, 1);
        EXPECT_EQ(serialize_command_error(poisoned_lock_error(std::move(*poison))), expected);
    }
    // poison_to_app_error and lock_or_error are two more routes to the report, and both must end
    // in the same internalError code and message.
    auto via_app_error = m.lock();
    auto err = poison_to_app_error(std::move(std::get<PoisonableMutex<int>::Poison>(via_app_error)));
    EXPECT_EQ(error_code(err), "internalError");
    auto result = m.lock_or_error();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(error_message(result.error()), "poisoned lock: another task failed inside");
}

// A guard that leaves scope without an exception releases normally: the write of 6 is seen by the
// next lock and is_poisoned stays false.
TEST(PoisonedLock, AnOrdinaryReleaseLeavesNoMark) {
    PoisonableMutex<int> m(5);
    { auto g = m.lock_or_error(); ASSERT_TRUE(g.ok()); **g = 6; }
    auto g = m.lock_or_error();
    ASSERT_TRUE(g.ok());
    EXPECT_EQ(**g, 6);
    EXPECT_FALSE(m.is_poisoned());
}

TEST(BlockingTask, AThrowBecomesInternalErrorWithTheJoinText) {
    // run_blocking catches the exception thrown inside the task instead of letting it escape to
    // the test.
    Result<int> r = run_blocking("read_nas_connection", []() -> Result<int> {
        throw std::runtime_error("disk on fire");
    });
    ASSERT_FALSE(r.ok());
    // The message must hold both the task name and the exception text, and the detail must repeat
    // the message exactly.
    auto ce = to_command_error(r.error());
    EXPECT_EQ(ce.code, "internalError");
    EXPECT_EQ(ce.message, ce.detail.value_or(""));
    EXPECT_NE(ce.message.find("disk on fire"), std::string::npos);
    EXPECT_NE(ce.message.find("read_nas_connection"), std::string::npos);

    // shell_error_to_app_error keeps its text unchanged as both message and detail under
    // internalError.
    auto shell = to_command_error(shell_error_to_app_error("task x was cancelled"));
    EXPECT_EQ(shell, (CommandError{"internalError", "task x was cancelled", "task x was cancelled"}));
}

}  // namespace
}  // namespace palvoria
