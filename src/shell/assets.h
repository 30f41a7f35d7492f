#pragma once
// The embedded web files: the constant table generated at build time, the
// lookup with its fallbacks, decompression, content types and the page's
// Content-Security-Policy.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace palvoria {

struct EmbeddedFile {
    std::string_view path;        // "/index.html", "/assets/index-….js"
    const unsigned char* packed;  // one brotli stream
    std::size_t packed_size;
    std::size_t plain_size;
};

// A page's own hash sources (none for our pages: no inline script or style).
struct PageHashes {
    std::string_view page;
    std::span<const std::string_view> scripts;
};

struct EmbeddedFiles {
    std::span<const EmbeddedFile> files;          // sorted by path
    std::span<const std::string_view> script_hashes;  // "'sha256-…'" per script file
    std::span<const PageHashes> pages;
};

// The table built into the program (generated source).
EmbeddedFiles embedded_web_files();

inline constexpr std::string_view kStartPage = "/index.html";

// The path of a request URI: scheme and host dropped, query and fragment cut.
std::string request_path(std::string_view uri);

// Exact lookup; else path + ".html", then path + "/index.html"; else the start
// page. "" and "/" give the start page. nullptr only if the table has no start page.
const EmbeddedFile* lookup_asset(const EmbeddedFiles& files, std::string_view path);

// The plain bytes; nullopt when the stream is damaged (cannot happen for a
// table made by the build).
std::optional<std::string> decompress(const EmbeddedFile& file);

std::string_view content_type_for(std::string_view path);

// The configured policy with "script-src" created if missing, "'self'" added
// if absent, then the global and the page's script hashes. style-src is left
// alone: a hash there would switch off 'unsafe-inline'.
std::string complete_csp(std::string_view policy, const EmbeddedFiles& files, std::string_view page);

}  // namespace palvoria
