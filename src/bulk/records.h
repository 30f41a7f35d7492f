#pragma once
// The records of bulk onboarding and offboarding: a plan, its steps and the
// preview data, with their JSON forms in both directions.
//
// A plan travels from a planner to the page and back to the executor, so the
// reader trusts nothing: every field is required, types are exact (an id is
// an integer token within i64), a member given twice is refused, members it
// does not know are skipped. Each record may also arrive as an array of its
// values in declared order (a step: its tag, then its values).
//
// The writer is compact, keeps the declared member order and escapes only
// what JSON requires; the journal stores a step's text byte for byte.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "api/json_read.h"
#include "core/json.h"

namespace palvoria::bulk {

enum class BulkKind { Offboarding, Onboarding };
std::string_view bulk_kind_text(BulkKind kind) noexcept;

struct RemoveFromGroup {
    std::int64_t group_id = 0;
    std::string group_name;
    friend bool operator==(const RemoveFromGroup&, const RemoveFromGroup&) = default;
};
struct RevokeShare {
    std::string repo_id;
    std::string repo_name;
    friend bool operator==(const RevokeShare&, const RevokeShare&) = default;
};
struct TransferLibrary {
    std::string repo_id;
    std::string repo_name;
    std::string new_owner;
    bool reshare = false;
    friend bool operator==(const TransferLibrary&, const TransferLibrary&) = default;
};
struct RevokeLink {
    std::string link_kind;  // the planner writes "share" or "upload"; the executor judges it
    std::string token;
    std::string name;
    friend bool operator==(const RevokeLink&, const RevokeLink&) = default;
};
struct Deactivate {
    friend bool operator==(const Deactivate&, const Deactivate&) = default;
};
struct AddToGroup {
    std::int64_t group_id = 0;
    std::string group_name;
    friend bool operator==(const AddToGroup&, const AddToGroup&) = default;
};

// The alternatives in their declared order, which is also the order of the
// plan view's sections.
using BulkStep = std::variant<RemoveFromGroup, RevokeShare, TransferLibrary, RevokeLink, Deactivate, AddToGroup>;

// The tag: "removeFromGroup", "revokeShare", "transferLibrary", "revokeLink",
// "deactivate" or "addToGroup" (also the journal's step_kind).
std::string_view step_kind(const BulkStep& step) noexcept;

struct GroupPick {
    std::int64_t group_id = 0;
    std::string group_name;
    friend bool operator==(const GroupPick&, const GroupPick&) = default;
};

struct PreviewLibrary {
    std::string name;
    std::string permission;  // "r", "rw", "admin" or the server's own word
    friend bool operator==(const PreviewLibrary&, const PreviewLibrary&) = default;
};

struct GroupLibraryPreview {
    std::int64_t group_id = 0;
    std::string group_name;
    std::vector<PreviewLibrary> libraries;
    bool failed = false;
    friend bool operator==(const GroupLibraryPreview&, const GroupLibraryPreview&) = default;
};

struct LibraryRef {
    std::string repo_id;
    std::string name;
    friend bool operator==(const LibraryRef&, const LibraryRef&) = default;
};

struct BulkPlan {
    BulkKind kind = BulkKind::Offboarding;
    std::string target_email;
    std::string target_label;
    std::vector<BulkStep> steps;
    std::vector<std::string> warnings;  // translation keys of the page's "bulk" group
    std::vector<GroupLibraryPreview> group_libraries;  // onboarding only
    std::vector<LibraryRef> owned_libraries;           // offboarding only
    friend bool operator==(const BulkPlan&, const BulkPlan&) = default;
};

// The warning keys.
inline constexpr std::string_view kWarnGroupOwner = "bulk.warnGroupOwner";
inline constexpr std::string_view kWarnGroupsFailed = "bulk.warnGroupsFailed";
inline constexpr std::string_view kWarnSharesFailed = "bulk.warnSharesFailed";
inline constexpr std::string_view kWarnOwnedFailed = "bulk.warnOwnedFailed";
inline constexpr std::string_view kWarnLinksTruncated = "bulk.warnLinksTruncated";
inline constexpr std::string_view kWarnLinksFailed = "bulk.warnLinksFailed";
inline constexpr std::string_view kWarnGroupPreviewFailed = "bulk.warnGroupPreviewFailed";

// ---------------------------------------------------------------- writing

Json to_json(const BulkStep& step);
Json to_json(const GroupPick& pick);
Json to_json(const GroupLibraryPreview& preview);
Json to_json(const LibraryRef& ref);
Json to_json(const BulkPlan& plan);

// Compact text: no white space, raw UTF-8, control characters as lower-case
// \u00xx. Never fails (invalid UTF-8 would be replaced, but every text here
// came out of a JSON reader).
std::string json_text(const Json& value);
inline std::string step_text(const BulkStep& step) { return json_text(to_json(step)); }

// ---------------------------------------------------------------- reading
// Readers throw json_read::DecodeFailure; call them through decode_json or
// the parse_* entry points below.

BulkStep read_bulk_step(const json_read::Value& v);
BulkPlan read_bulk_plan(const json_read::Value& v);
GroupPick read_group_pick(const json_read::Value& v);
GroupLibraryPreview read_group_library_preview(const json_read::Value& v);
LibraryRef read_library_ref(const json_read::Value& v);

// From text: the strict parse (a member twice, trailing text) and then the reader.
json_read::DecodeResult<BulkStep> parse_bulk_step(std::string_view text);
json_read::DecodeResult<BulkPlan> parse_bulk_plan(std::string_view text);

}  // namespace palvoria::bulk
