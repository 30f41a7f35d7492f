#pragma once
// Small records that several server areas share, and the common reply check.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "api/json_read.h"
#include "core/json_writer.h"
#include "core/result.h"

namespace palvoria {

struct Reply;  // api/client.h

// The paging member of the server's list replies.
struct PageInfo {
    bool has_next_page = false;
    std::uint32_t current_page = 1;
    friend bool operator==(const PageInfo&, const PageInfo&) = default;
};
// An object (other keys ignored) or a two-element array in the same order;
// absent fields take the defaults.
PageInfo read_page_info(const json_read::Value& v);
// The paging members of a list page's result: hasNextPage, currentPage and
// perPage.
void write_page_members(JsonWriter& out, const PageInfo& info, std::uint32_t per_page);

// A share's permission word: "r", "rw", "admin", or anything else kept
// verbatim.
class SharePermission {
public:
    enum class Kind { Read, ReadWrite, Admin, Other };

    static SharePermission parse(std::string_view word);
    Kind kind() const noexcept { return kind_; }
    // The word itself, exactly as the server sent it.
    const std::string& text() const noexcept { return text_; }
    friend bool operator==(const SharePermission&, const SharePermission&) = default;

private:
    SharePermission(Kind k, std::string text) : kind_(k), text_(std::move(text)) {}
    Kind kind_;
    std::string text_;
};
inline SharePermission parse_share_permission(std::string_view word) {
    return SharePermission::parse(word);
}

// How one area maps statuses to errors.
struct StatusRules {
    // 403; required of every area.
    std::function<AppError()> forbidden;
    // 404; without it a 404 is an unexpected response.
    std::function<AppError()> not_found;
    // 400; given the body text, an error, or nullopt for the general rule.
    std::function<std::optional<AppError>(const std::string& body)> bad_request;
};

// The common reply check: reads the body (a failure is Network), passes 200
// and 201 with the body text, maps 401 to InvalidCredentials and 403/404/400
// by `rules`, and everything else to UnexpectedResponse "HTTP {status}: {excerpt}".
Result<std::string> check_reply(const Reply& reply, const StatusRules& rules);

// The success of a write whose reply carries no record the program reads:
// the server answers {"success": true}, or the changed record. Only a body
// that reads as JSON is the server's answer; an HTML page (a sign-in page of
// something in between), an empty body or a cut or garbled one is
// ResponseNotJson, as nothing shows the write was done. Anything but an
// object, an object holding "error_msg" or "error_message", and one whose
// "success" is present and not true are UnexpectedResponse with the body
// excerpt.
Result<void> accept_dropped_body(const std::string& body);

}  // namespace palvoria
