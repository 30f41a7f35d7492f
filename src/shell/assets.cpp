/*
 * Serves the embedded web files. A request URI is reduced to its path, and the path is looked up
 * in the sorted table with HTML fallbacks. The chosen file's brotli stream is unpacked to its
 * recorded size, and a content type is picked from its suffix. complete_csp adds the script
 * sources the page needs to the configured policy.
 */
#include "shell/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <vector>

namespace palvoria {

namespace {

// Binary search; it finds entries only when the table is sorted by path.
const EmbeddedFile* find_exact(const EmbeddedFiles& files, std::string_view path) {
    auto it = std::lower_bound(files.files.begin(), files.files.end(), path,
                               [](const EmbeddedFile& f, std::string_view p) { return f.path < p; });
    return it != files.files.end() && it->path == path ? &*it : nullptr;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

std::string request_path(std::string_view uri) {
    if (auto scheme = uri.find("://"); scheme != std::string_view::npos) {
        uri.remove_prefix(scheme + 3);
        auto slash = uri.find_first_of("/?#");
        uri.remove_prefix(slash == std::string_view::npos ? uri.size() : slash);
    }
    auto cut = uri.find_first_of("?#");
    if (cut != std::string_view::npos) uri = uri.substr(0, cut);
    return std::string(uri);
}

const EmbeddedFile* lookup_asset(const EmbeddedFiles& files, std::string_view path) {
    if (path.empty() || path == "/") return find_exact(files, kStartPage);
    if (auto* f = find_exact(files, path)) return f;
    std::string candidate(path);
    candidate += ".html";
    if (auto* f = find_exact(files, candidate)) return f;
    candidate.assign(path);
    // For "/docs/" the tries are "/docs/", "/docs/.html" and "/docs/index.html"; the slash is not
    // doubled.
    if (!candidate.ends_with('/')) candidate += '/';
    candidate += "index.html";
    if (auto* f = find_exact(files, candidate)) return f;
    return find_exact(files, kStartPage);
}

std::optional<std::string> decompress(const EmbeddedFile& file) {
    // The buffer is exactly plain_size bytes, so a stream that decodes to more fails instead of
    // growing it, and one that decodes to less fails the size check.
    std::string out(file.plain_size, '\0');
    std::size_t size = out.size();
    auto rc = BrotliDecoderDecompress(file.packed_size, file.packed, &size,
                                      reinterpret_cast<std::uint8_t*>(out.data()));
    if (rc != BROTLI_DECODER_RESULT_SUCCESS || size != file.plain_size) return std::nullopt;
    return out;
}

std::string_view content_type_for(std::string_view path) {
    struct Kind {
        std::string_view ext, type;
    };
    static constexpr Kind kinds[] = {
        {".html", "text/html"},    {".js", "text/javascript"}, {".mjs", "text/javascript"},
        {".css", "text/css"},      {".woff2", "font/woff2"},   {".woff", "font/woff"},
        {".svg", "image/svg+xml"}, {".png", "image/png"},      {".ico", "image/x-icon"},
        {".webp", "image/webp"},   {".json", "application/json"}, {".txt", "text/plain"},
    };
    // Suffix match, case-sensitive, first hit in list order; "x.PNG" falls through to
    // application/octet-stream.
    for (const auto& k : kinds)
        if (path.ends_with(k.ext)) return k.type;
    return "application/octet-stream";
}

std::string complete_csp(std::string_view policy, const EmbeddedFiles& files, std::string_view page) {
    std::vector<std::string> directives;
    std::size_t start = 0;
    // The test uses <= so that the piece after the last ';' is read even when it is empty; empty
    // pieces are dropped. Example: "default-src 'self'; ; style-src x" gives two directives.
    while (start <= policy.size()) {
        auto end = policy.find(';', start);
        if (end == std::string_view::npos) end = policy.size();
        auto d = trim(policy.substr(start, end - start));
        if (!d.empty()) directives.emplace_back(d);
        start = end + 1;
    }
    auto script = std::find_if(directives.begin(), directives.end(), [](const std::string& d) {
        // The trailing-space test keeps "script-src-elem" from matching.
        return d == "script-src" || d.starts_with("script-src ");
    });
    if (script == directives.end()) script = directives.insert(directives.end(), "script-src");
    auto add = [&](std::string_view source) {
        if (source.empty()) return;
        // Skips the ten characters of "script-src". The rest is split on single spaces, so a
        // source that is already present is not added twice.
        std::string_view rest = std::string_view(*script).substr(10);
        std::size_t pos = 0;
        while (pos < rest.size()) {  // already present?
            auto next = rest.find(' ', pos);
            if (next == std::string_view::npos) next = rest.size();
            if (rest.substr(pos, next - pos) == source) return;
            pos = next + 1;
        }
        *script += ' ';
        *script += source;
    };
    add("'self'");
    for (auto h : files.script_hashes) add(h);
    for (const auto& p : files.pages)
        if (p.page == page)
            for (auto h : p.scripts) add(h);
    std::string out;
    for (const auto& d : directives) {
        if (!out.empty()) out += "; ";
        out += d;
    }
    return out;
}

}  // namespace palvoria
