// The strict JSON reading layer with the record decoders of the server
// areas: any bytes in, a record or an error out. The first byte picks the
// decoder; the rest is the reply body. Records that decode are also written
// out as the interface receives them, which must give JSON text again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "api/account_info.h"
#include "api/admin_devices.h"
#include "api/admin_groups.h"
#include "api/admin_libraries.h"
#include "api/admin_links.h"
#include "api/admin_shares.h"
#include "api/admin_statistics.h"
#include "api/admin_sysinfo.h"
#include "api/admin_users.h"
#include "api/auth.h"
#include "api/json_read.h"
#include "api/server_info.h"
#include "api/shared_records.h"
#include "api/text.h"
#include "core/command_error.h"

namespace palvoria {
namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "records fuzz: %s\n", what);
    std::abort();
}

// Every error's texts are built, and the answer's text form reads back.
template <class T>
void settle(const Result<T>& r) {
    if (r.ok()) return;
    const CommandError e = to_command_error(r.error());
    const std::string text = serialize_command_error(e);
    auto back = parse_command_error(text);
    if (!back.ok()) fail("an error's text form does not read back");
    (void)error_debug(r.error());
}

void out(const Json& j) {
    const std::string text = j.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (Json::parse(text, nullptr, false).is_discarded()) fail("a record does not write as JSON");
}

// A record written straight as text is the text of its tree.
template <class T>
void out(const T& record, void (*write)(JsonWriter&, const T&)) {
    const Json tree = to_json(record);
    out(tree);
    JsonWriter text;
    write(text, record);
    if (text.text() != tree.dump(-1, ' ', false, Json::error_handler_t::replace))
        fail("a record's text differs from its tree");
}

}  // namespace
}  // namespace palvoria

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace palvoria;
    if (size == 0) return 0;
    const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 32) {
        case 0: {
            auto r = parse_user_body(body);
            settle(r);
            if (r.ok()) out(user_from_raw(r.value()));
            break;
        }
        case 1: {
            auto r = parse_user_list(body);
            settle(r);
            if (r.ok()) out(users_from_raw(r.value().users));
            break;
        }
        case 2: {
            auto r = parse_user_search(body);
            settle(r);
            if (r.ok()) out(users_from_raw(r.value()));
            break;
        }
        case 3: {
            auto r = parse_reset_password_reply(body);
            settle(r);
            if (r.ok()) out(r.value().to_json());
            break;
        }
        case 4:
            settle(classify_password_reply(static_cast<std::uint16_t>(200 + (size % 300)), std::string(body)));
            settle(check_create_user_response(static_cast<std::uint16_t>(200 + (size % 300)), std::string(body)));
            break;
        case 5: {
            auto r = parse_group_body(body);
            settle(r);
            if (r.ok()) out(group_from_raw(r.value()), write_group);
            break;
        }
        case 6: {
            auto r = parse_group_list(body);
            settle(r);
            if (r.ok())
                for (const auto& g : r.value().groups) out(group_from_raw(g), write_group);
            break;
        }
        case 7: {
            auto r = parse_group_search(body);
            settle(r);
            if (r.ok())
                for (const auto& g : r.value()) out(group_from_raw(g), write_group);
            break;
        }
        case 8: {
            auto r = read_member_page(body);
            settle(r);
            if (r.ok())
                for (const auto& m : r.value().members) out(m, write_member);
            break;
        }
        case 9: {
            auto r = parse_user_groups(body);
            settle(r);
            if (r.ok())
                for (const auto& g : r.value()) out(g, write_user_group);
            break;
        }
        case 10: {
            auto r = parse_group_libraries(body);
            settle(r);
            if (r.ok())
                for (const auto& l : r.value()) out(l, write_group_library);
            break;
        }
        case 11:
            settle(parse_user_shared_repos(body));
            break;
        case 12: {
            auto r = json_read::decode_success_body(body, read_server_info);
            settle(r);
            if (r.ok()) {
                auto v = parse_server_version(r.value().version);
                settle(v);
                if (v.ok() && parse_server_version(version_text(v.value())).value().major != v.value().major)
                    fail("a version does not read back");
            }
            break;
        }
        case 13:
            settle(json_read::decode_success_body(body, read_account_info));
            break;
        case 14:
            settle(json_read::decode_success_body(body, read_page_info));
            break;
        case 15: {
            const std::optional<std::string> header =
                size % 3 == 0 ? std::nullopt : std::optional<std::string>(size % 3 == 1 ? "required" : "");
            settle(read_token_response(static_cast<std::uint16_t>(size % 2 ? 200 : 400 + size % 4), body, header,
                                       size % 5 == 0));
            break;
        }
        case 16:
            settle(parse_server_version(body));
            break;
        case 17: {
            const std::string a = api_error_text(body);
            const std::string b = body_excerpt(body);
            const std::string c = file_server_error_text(body);
            const std::string d = cut_for_message(body);
            for (const std::string* t : {&a, &b, &c, &d})
                if (sanitize_utf8(*t) != *t && t != &a && t != &c) fail("a cut text is not UTF-8");
            if (count_code_points(d) > 301) fail("a quoted text is longer than 300 code points and the mark");
            break;
        }
        case 18:
            settle(parse_command_error(body));
            break;
        case 20: {
            auto r = parse_library_page(body);
            settle(r);
            if (r.ok()) out(libraries_to_json(r.value().libraries));
            break;
        }
        case 21: {
            auto r = parse_library_search(body);
            settle(r);
            if (r.ok()) out(libraries_to_json(r.value()));
            break;
        }
        case 22: {
            auto r = parse_library_body(body);
            settle(r);
            if (r.ok()) out(library_from_raw(r.value()));
            break;
        }
        case 23: {
            auto r = parse_trash_page(body);
            settle(r);
            if (r.ok())
                for (const auto& l : r.value().libraries) out(trash_library_to_json(l));
            break;
        }
        case 24:
        case 25: {
            auto r = parse_links_page(data[0] % 32 == 24 ? LinkKind::Share : LinkKind::Upload, body);
            settle(r);
            if (r.ok())
                for (const auto& l : r.value().links) out(l, write_link);
            break;
        }
        case 26: {
            auto r = parse_link_detail(body);
            settle(r);
            if (r.ok()) out(to_json(r.value()));
            break;
        }
        case 27: {
            auto r = parse_shares(body);
            settle(r);
            if (r.ok())
                for (const auto& e : r.value()) out(e, write_share_entry);
            break;
        }
        case 28: {
            auto r = parse_sysinfo_body(body);
            settle(r);
            if (r.ok()) out(sysinfo_to_json(r.value()));
            break;
        }
        case 29: {
            auto r = json_read::decode_success_body(body, read_device_envelope);
            settle(r);
            if (r.ok())
                for (const auto& d : r.value().devices) out(device_to_json(d));
            break;
        }
        case 30: {
            static constexpr StatsSeries kSeries[] = {StatsSeries::Storage, StatsSeries::ActiveUsers,
                                                      StatsSeries::FileOperations, StatsSeries::Traffic};
            auto r = parse_stats_body(kSeries[size % 4], body);
            settle(r);
            if (r.ok()) out(r.value());
            break;
        }
        default: {
            auto doc = json_read::parse_strict(body);
            if (doc.ok()) out(doc.value());
            break;
        }
    }
    return 0;
}
