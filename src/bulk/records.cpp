/*
 * Converts bulk plans, steps and previews to JSON and reads them back from json_read values.
 * Writing builds objects keyed by camelCase field names, with a step's tag under "kind". Reading
 * goes through the Fields helper, which accepts each record as an object or as an array of its
 * values and reports mismatches through the Value's fail and invalid_type. A step's tag is looked
 * up in kStepTags, whose order matches the BulkStep alternatives, so one index serves step_kind,
 * the writer's tag and the reader's switch.
 */
#include "bulk/records.h"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "api/text.h"

namespace palvoria::bulk {

using json_read::Value;

namespace {

// Indexed by the position of a BulkStep alternative, so this order must stay that of the variant;
// the reader's switch relies on it too.
constexpr std::array<std::string_view, 6> kStepTags = {"removeFromGroup", "revokeShare", "transferLibrary",
                                                       "revokeLink",      "deactivate",  "addToGroup"};

// The fields of one record, given as an object (by key, any order, unknown
// keys skipped) or as an array of exactly `count` values in declared order.
// `leading` counts array elements before the fields (a step's tag).
class Fields {
public:
    // The object form is taken as it is, and its fields are looked up by key later. Anything but
    // an object or array fails as the wrong type. An array must hold exactly the fields plus the
    // leading elements; for example, a RevokeLink array with its tag needs 3 + 1 = 4.
    Fields(const Value& v, std::string_view expected, std::size_t count, std::size_t leading = 0)
        : v_(v), leading_(leading) {
        const Json& j = v.json();
        if (j.is_object()) return;
        if (!j.is_array()) v.invalid_type(expected);
        if (j.size() != count + leading) {
            v.fail(fmt::format("invalid length {}, expected {} with {} elements", j.size(), expected,
                               count + leading));
        }
    }

    // For an array, returns the value at its position past the leading ones. For an object, scans
    // for the first member with this key; a missing key fails the read and names the field.
    Value get(std::string_view key, std::size_t index) const {
        const Json& j = v_.json();
        if (j.is_array()) return v_.at(index + leading_);
        std::size_t i = 0;
        for (auto it = j.begin(); it != j.end(); ++it, ++i) {
            if (it.key() == key) return v_.member(i);
        }
        v_.fail(fmt::format("missing field `{}`", key));
    }

    std::string text(std::string_view key, std::size_t index) const { return get(key, index).as_string(); }
    std::int64_t i64(std::string_view key, std::size_t index) const { return get(key, index).as_i64(); }
    bool boolean(std::string_view key, std::size_t index) const { return get(key, index).as_bool(); }

private:
    Value v_;
    std::size_t leading_;
};

// Lists every tag for the unknown-variant message, each in backticks and separated by commas.
std::string tag_list() {
    std::string out;
    for (auto tag : kStepTags) {
        if (!out.empty()) out += ", ";
        out += fmt::format("`{}`", tag);
    }
    return out;
}

// A PreviewLibrary arrives as an object or as a two-element array of name, then permission.
PreviewLibrary read_preview_library(const Value& v) {
    Fields f(v, "struct PreviewLibrary", 2);
    return PreviewLibrary{f.text("name", 0), f.text("permission", 1)};
}

// Every element must be a string.
std::vector<std::string> read_texts(const Value& v) {
    return v.elements([](const Value& e) { return e.as_string(); });
}

}  // namespace

std::string_view bulk_kind_text(BulkKind kind) noexcept {
    return kind == BulkKind::Offboarding ? "offboarding" : "onboarding";
}

// index() is the alternative's position in BulkStep, which kStepTags mirrors.
std::string_view step_kind(const BulkStep& step) noexcept { return kStepTags[step.index()]; }

// ---------------------------------------------------------------- writing

Json to_json(const BulkStep& step) {
    Json j = Json::object();
    // The tag is written under kind first. Deactivate gets nothing more, so its form is the tag
    // alone.
    j["kind"] = std::string(step_kind(step));
    std::visit(
        [&j](const auto& s) {
            using T = std::decay_t<decltype(s)>;
            // RemoveFromGroup and AddToGroup share one form and are told apart only by the tag.
            if constexpr (std::is_same_v<T, RemoveFromGroup> || std::is_same_v<T, AddToGroup>) {
                j["groupId"] = s.group_id;
                j["groupName"] = s.group_name;
            } else if constexpr (std::is_same_v<T, RevokeShare>) {
                j["repoId"] = s.repo_id;
                j["repoName"] = s.repo_name;
            } else if constexpr (std::is_same_v<T, TransferLibrary>) {
                j["repoId"] = s.repo_id;
                j["repoName"] = s.repo_name;
                j["newOwner"] = s.new_owner;
                j["reshare"] = s.reshare;
            } else if constexpr (std::is_same_v<T, RevokeLink>) {
                j["linkKind"] = s.link_kind;
                j["token"] = s.token;
                j["name"] = s.name;
            }
        },
        step);
    return j;
}

Json to_json(const GroupPick& pick) {
    Json j = Json::object();
    j["groupId"] = pick.group_id;
    j["groupName"] = pick.group_name;
    return j;
}

Json to_json(const GroupLibraryPreview& preview) {
    Json j = Json::object();
    j["groupId"] = preview.group_id;
    j["groupName"] = preview.group_name;
    Json libraries = Json::array();
    for (const auto& l : preview.libraries) {
        Json lib = Json::object();
        lib["name"] = l.name;
        lib["permission"] = l.permission;
        libraries.push_back(std::move(lib));
    }
    j["libraries"] = std::move(libraries);
    j["failed"] = preview.failed;
    return j;
}

Json to_json(const LibraryRef& ref) {
    Json j = Json::object();
    j["repoId"] = ref.repo_id;
    j["name"] = ref.name;
    return j;
}

Json to_json(const BulkPlan& plan) {
    Json j = Json::object();
    j["kind"] = std::string(bulk_kind_text(plan.kind));
    j["targetEmail"] = plan.target_email;
    j["targetLabel"] = plan.target_label;
    Json steps = Json::array();
    for (const auto& s : plan.steps) steps.push_back(to_json(s));
    j["steps"] = std::move(steps);
    j["warnings"] = plan.warnings;
    Json previews = Json::array();
    for (const auto& p : plan.group_libraries) previews.push_back(to_json(p));
    j["groupLibraries"] = std::move(previews);
    Json owned = Json::array();
    for (const auto& r : plan.owned_libraries) owned.push_back(to_json(r));
    j["ownedLibraries"] = std::move(owned);
    return j;
}

// Indent -1 gives compact output without white space, and false leaves non-ASCII text as raw
// UTF-8. The replace handler puts a replacement character for invalid UTF-8 instead of throwing.
std::string json_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// ---------------------------------------------------------------- reading

BulkStep read_bulk_step(const Value& v) {
    // The tag is found first, from the kind member of an object or the first element of an array;
    // any other form fails as the wrong type.
    const Json& j = v.json();
    std::optional<Value> tag_value;
    if (j.is_object()) {
        std::size_t i = 0;
        for (auto it = j.begin(); it != j.end(); ++it, ++i) {
            // Every member is scanned, so kind can sit anywhere among the others.
            if (it.key() == "kind") tag_value = v.member(i);
        }
        if (!tag_value) v.fail("missing field `kind`");
    } else if (j.is_array()) {
        if (j.empty()) v.fail("invalid length 0, expected internally tagged enum BulkStep with its tag first");
        tag_value = v.at(0);
    } else {
        v.invalid_type("internally tagged enum BulkStep");
    }
    // A tag that is not a string, such as 3 or null, fails before any comparison.
    if (!tag_value->json().is_string()) tag_value->invalid_type("a step kind (string)");
    const std::string& tag = tag_value->json().get_ref<const std::string&>();
    std::size_t index = 0;
    while (index < kStepTags.size() && kStepTags[index] != tag) ++index;
    // An unknown tag fails, naming a shortened copy of it and all known tags.
    if (index == kStepTags.size()) {
        tag_value->fail(fmt::format("unknown variant `{}`, expected one of {}", cut_for_message(tag), tag_list()));
    }
    // In the array form the tag takes the first place, so Fields skips one element. For example,
    // ["revokeShare","r1","Docs"] has length 3 = 2 + 1, and repoId is element 1.
    const std::size_t leading = j.is_array() ? 1 : 0;
    switch (index) {
        case 0: {
            Fields f(v, "struct variant BulkStep::RemoveFromGroup", 2, leading);
            return RemoveFromGroup{f.i64("groupId", 0), f.text("groupName", 1)};
        }
        case 1: {
            Fields f(v, "struct variant BulkStep::RevokeShare", 2, leading);
            return RevokeShare{f.text("repoId", 0), f.text("repoName", 1)};
        }
        case 2: {
            Fields f(v, "struct variant BulkStep::TransferLibrary", 4, leading);
            return TransferLibrary{f.text("repoId", 0), f.text("repoName", 1), f.text("newOwner", 2),
                                   f.boolean("reshare", 3)};
        }
        case 3: {
            Fields f(v, "struct variant BulkStep::RevokeLink", 3, leading);
            return RevokeLink{f.text("linkKind", 0), f.text("token", 1), f.text("name", 2)};
        }
        case 4: {
            // The object form ignores any other member; the array form is the tag alone.
            Fields f(v, "unit variant BulkStep::Deactivate", 0, leading);
            return Deactivate{};
        }
        // Only index 5 reaches here, since an index past the tags has already failed.
        default: {
            Fields f(v, "struct variant BulkStep::AddToGroup", 2, leading);
            return AddToGroup{f.i64("groupId", 0), f.text("groupName", 1)};
        }
    }
}

GroupPick read_group_pick(const Value& v) {
    Fields f(v, "struct GroupPick", 2);
    return GroupPick{f.i64("groupId", 0), f.text("groupName", 1)};
}

GroupLibraryPreview read_group_library_preview(const Value& v) {
    Fields f(v, "struct GroupLibraryPreview", 4);
    GroupLibraryPreview p;
    p.group_id = f.i64("groupId", 0);
    p.group_name = f.text("groupName", 1);
    p.libraries = f.get("libraries", 2).elements(read_preview_library);
    p.failed = f.boolean("failed", 3);
    return p;
}

LibraryRef read_library_ref(const Value& v) {
    Fields f(v, "struct LibraryRef", 2);
    return LibraryRef{f.text("repoId", 0), f.text("name", 1)};
}

BulkPlan read_bulk_plan(const Value& v) {
    // Seven fields in declared order, with kind first.
    Fields f(v, "struct BulkPlan", 7);
    BulkPlan plan;
    Value kind = f.get("kind", 0);
    // kind must be one of the two exact words; any other text fails with a shortened copy of it.
    if (!kind.json().is_string()) kind.invalid_type("a plan kind (string)");
    const std::string& kind_text = kind.json().get_ref<const std::string&>();
    if (kind_text == "offboarding") {
        plan.kind = BulkKind::Offboarding;
    } else if (kind_text == "onboarding") {
        plan.kind = BulkKind::Onboarding;
    } else {
        kind.fail(fmt::format("unknown variant `{}`, expected `offboarding` or `onboarding`", cut_for_message(kind_text)));
    }
    plan.target_email = f.text("targetEmail", 1);
    plan.target_label = f.text("targetLabel", 2);
    // Each list is read element by element with the record's own reader, so one bad step fails the
    // whole plan.
    plan.steps = f.get("steps", 3).elements(read_bulk_step);
    plan.warnings = read_texts(f.get("warnings", 4));
    plan.group_libraries = f.get("groupLibraries", 5).elements(read_group_library_preview);
    plan.owned_libraries = f.get("ownedLibraries", 6).elements(read_library_ref);
    return plan;
}

// Both entry points parse the text and run the reader under decode_text, so a reader's failure
// comes back in the DecodeResult.
json_read::DecodeResult<BulkStep> parse_bulk_step(std::string_view text) {
    return json_read::decode_text(text, read_bulk_step);
}

json_read::DecodeResult<BulkPlan> parse_bulk_plan(std::string_view text) {
    return json_read::decode_text(text, read_bulk_plan);
}

}  // namespace palvoria::bulk
