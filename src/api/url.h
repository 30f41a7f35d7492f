#pragma once
// A small URL type with the WHATWG parsing rules this program needs for
// server addresses: scheme and host lower-cased, international host names
// in their ASCII (xn--) form, IPv4 and IPv6 hosts in canonical form, the
// default port dropped, "." and ".." path segments resolved, an empty path
// of a special scheme made "/", and the usual percent-encoding of path,
// query and fragment. Only absolute URLs are read (there is no base).
//
// Debian ships no WHATWG parser for C++, and curl's parser is more lenient
// than the rules a stored server address must follow.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/result.h"

namespace palvoria {

class Url {
public:
    // The parsed URL, or the parser's message ("relative URL without a base",
    // "empty host", "invalid port number", …).
    static std::variant<Url, std::string> parse(std::string_view input);

    const std::string& scheme() const { return scheme_; }
    const std::string& username() const { return username_; }  // percent-encoded
    const std::string& password() const { return password_; }  // percent-encoded; "" when none
    // Serialised host: lower-case ASCII domain, dotted IPv4, or "[v6]".
    // Empty for a URL without a host (an opaque path).
    const std::string& host() const { return host_; }
    bool has_host() const { return has_host_; }
    std::optional<std::uint16_t> port() const { return port_; }  // none: the default
    const std::string& path() const { return path_; }
    const std::optional<std::string>& query() const { return query_; }
    const std::optional<std::string>& fragment() const { return fragment_; }

    void set_path(std::string path) { path_ = std::move(path); }
    // This URL without query and fragment.
    Url without_query() const;

    // The serialised form.
    std::string text() const;

private:
    std::string scheme_;
    std::string username_;
    std::string password_;
    std::string host_;
    bool has_host_ = false;
    std::optional<std::uint16_t> port_;
    std::string path_;
    bool opaque_path_ = false;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
};

// An address as an error text may show it: user info, query and fragment
// removed. Reads the text itself rather than a parse, so an address that
// does not parse (or is refused) loses them too; when the text does not
// begin with "scheme:/", whatever precedes the first "/" is the host part.
// Cut like any quoted text (cut_for_message).
std::string redact_url(std::string_view text);

// A capability link (a file server's download or upload link, whose path
// holds its access token) as an error text may show it: redact_url without
// the path, i.e. only "scheme://host[:port]". Text without a host part
// shows nothing of its path either.
std::string link_origin(std::string_view text);

// The address with the access token of every link route replaced by
// "<redacted>": the segment after one whose name ends in "-links"
// (".../share-links/<token>/", ".../upload-links/<token>/") and the segment
// after the route name that follows "seafhttp" (".../seafhttp/files/<token>/",
// ".../seafhttp/upload-api/<token>"). Query and fragment are kept (callers
// then redact_url). Every request address goes through this before it is
// logged or written into an error.
std::string redact_link_tokens(std::string_view text);

// The server-address rule of a connection profile (an error shows the
// trimmed text through redact_url, written `shown` below):
//   trimmed (Unicode white space); empty → EmptyAddress;
//   beginning with "http://" → InsecureUrl(shown);
//   "https://" put in front unless the text contains "://";
//   a parse failure → InvalidUrl("{shown} ({message})");
//   a scheme other than https → InsecureUrl(shown);
//   no or an empty host → InvalidUrl(shown);
//   a user name or a password → AddressContainsCredentials;
//   the path made to end in "/" (query and fragment kept).
Result<Url> normalize_base_url(std::string_view input);

}  // namespace palvoria
