// The NAS reply readers (login, discovery, listing, move task, error
// envelopes) and the NAS path rules: any bytes in, a record or an error out.
// The first byte picks the reader; the rest is the reply body (or the path).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "api/nas_client.h"
#include "api/text.h"
#include "core/command_error.h"

namespace palvoria {
namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "nas fuzz: %s\n", what);
    std::abort();
}

constexpr std::string_view kSid = "s%d/+ x";

// Every error's texts are built and read back; those of a call made with a
// session id may not carry it.
template <class T>
void settle(const Result<T>& r, bool with_sid = true) {
    if (r.ok()) return;
    const CommandError e = to_command_error(r.error());
    const std::string text = serialize_command_error(e);
    if (!parse_command_error(text).ok()) fail("an error's text form does not read back");
    if (with_sid &&
        (text.find(kSid) != std::string::npos || text.find(encode_path_segment(kSid)) != std::string::npos))
        fail("an error carries the session id");
    (void)error_debug(r.error());
}

void out(const Json& j) {
    const std::string text = j.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (Json::parse(text, nullptr, false).is_discarded()) fail("a record does not write as JSON");
}

}  // namespace
}  // namespace palvoria

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace palvoria;
    if (size == 0) return 0;
    const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 8) {
        case 0: {
            auto r = read_nas_login_body(body);
            settle(r, false);
            break;
        }
        case 1: {
            std::string cgi = read_nas_api_info_body(body);
            if (cgi != safe_cgi_path(cgi)) fail("discovery gave an unsafe CGI path");
            break;
        }
        case 2:
        case 3: {
            const std::uint64_t limit = size % 5;
            auto r = read_nas_list_body(body, data[0] % 8 == 2, limit, kSid);
            settle(r);
            if (r.ok()) {
                if (r.value().entries.size() > limit) fail("a listing kept more than its limit");
                out(nas_listing_json(to_ui_listing("/photo", r.value())));
            }
            break;
        }
        case 4: {
            auto r = read_nas_task_body(body, kSid);
            settle(r);
            break;
        }
        case 5: {
            auto r = read_nas_task_status_body(body, kSid);
            settle(r);
            break;
        }
        case 6: {
            auto r = parse_envelope(body, size % 2 == 0, kSid);
            settle(r);
            if (r.ok()) out(r.value());
            break;
        }
        default: {
            auto root = validate_remote_path(body);
            settle(root, false);
            const std::string base = root.ok() ? root.value() : std::string("/photo");
            auto joined = join_entry_path(base, body);
            settle(joined, false);
            if (joined.ok() && (has_control_character(joined.value()) || joined.value() == base))
                fail("an entry path resolved to the root or kept a control character");
            break;
        }
    }
    return 0;
}
