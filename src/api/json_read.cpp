/*
 * Parses JSON text strictly and gives typed, position-aware access to the result. parse_document
 * runs the hand-written Reader, which lays every value out in one node vector in text order. Each
 * container node records its direct child count, its end offset and the index just past its last
 * descendant. Strings without escapes view the input; escaped strings are decoded into a side
 * buffer. Only when the Reader refuses the text does the library's SAX parser run over it with
 * ErrorFinder, to produce the library's wording and a line and column. Value and Record then read
 * scalars, sequences and fields from either the nodes or a plain Json tree, and throw
 * DecodeFailure carrying the value's position.
 */
#include "api/json_read.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <set>
#include <unordered_set>

#include <fmt/format.h>

#include "api/text.h"
#include "core/byte_scan.h"
#include "core/classic_locale.h"

namespace palvoria::json_read {

using detail::Kind;
using detail::Node;

namespace {

// ---------------------------------------------------------------------------
// The reader. It reads the text once into nodes; a text it cannot read is
// read again by the library parser, whose wording every error keeps.

class Reader {
public:
    // `unescaped` must have room for the whole text. Decoded strings are written there one after
    // another, and none is ever longer than its escaped form.
    Reader(std::string_view text, std::vector<Node>& nodes, char* unescaped)
        : p_(text.data()), begin_(text.data()), end_(text.data() + text.size()), nodes_(nodes), out_(unescaped) {}

    // True when the whole text is one value and nothing but white space.
    bool read() {
        // A leading UTF-8 byte order mark is skipped before the value.
        if (end_ - p_ >= 3 && static_cast<unsigned char>(p_[0]) == 0xEF && static_cast<unsigned char>(p_[1]) == 0xBB &&
            static_cast<unsigned char>(p_[2]) == 0xBF)
            p_ += 3;
        if (!value()) return false;
        skip_space();
        return p_ == end_;
    }

private:
    // One open container: its node index, where its own keys begin in keys_, and a hash set of
    // those keys that is built once the object reaches 17 keys.
    struct Open {
        std::uint32_t index;
        std::size_t keys_begin;
        std::unique_ptr<std::unordered_set<std::string_view>> many;
    };

    void skip_space() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    std::size_t offset() const { return static_cast<std::size_t>(p_ - begin_); }

    // Each node takes the key left by key(), which is empty inside arrays and at the root, and
    // that key is then cleared. next starts as the index just past this node, which is final for a
    // scalar; close() later moves it past a container's descendants.
    Node& add(Kind kind) {
        Node& n = nodes_.emplace_back();
        n.kind = kind;
        n.key = pending_key_;
        pending_key_ = {};
        n.next = static_cast<std::uint32_t>(nodes_.size());
        return n;
    }

    // Iterative: containers open and close on an explicit stack.
    bool value() {
        // Each pass reads one value. A scalar is counted in its container. An opened container
        // continues with its first key or element, and an empty one closes at once. The function
        // returns true only when the outermost value ends, so close() is never called with nothing
        // open.
        for (;;) {
            skip_space();
            if (p_ == end_) return false;
            const char c = *p_;
            if (c == '[' || c == '{') {
                // Depth is capped at kMaxDepth open containers. ErrorFinder applies the same cap,
                // so a refusal here surfaces as its recursion limit message.
                if (open_.size() >= kMaxDepth) return false;
                ++p_;
                const bool object = c == '{';
                add(object ? Kind::Object : Kind::Array);
                open_.push_back(Open{static_cast<std::uint32_t>(nodes_.size() - 1), keys_.size(), nullptr});
                skip_space();
                if (p_ < end_ && *p_ == (object ? '}' : ']')) {
                    ++p_;
                    // close() returning false means the root container has just ended, so the
                    // whole value has been read.
                    if (!close()) return true;
                } else if (object) {
                    if (!key()) return false;
                    continue;
                } else {
                    continue;
                }
            } else {
                if (!scalar()) return false;
                if (open_.empty()) return true;
                // count holds direct children only; a nested container is counted when close()
                // ends it.
                ++nodes_[open_.back().index].count;
            }
            // After a value: a separator, or the end of one or more containers.
            for (;;) {
                skip_space();
                if (p_ == end_) return false;
                const bool object = nodes_[open_.back().index].kind == Kind::Object;
                if (*p_ == ',') {
                    ++p_;
                    if (object && !key()) return false;
                    break;
                }
                if (*p_ != (object ? '}' : ']')) return false;
                ++p_;
                if (!close()) return true;
            }
        }
    }

    // Ends the innermost container; false when it was the outermost.
    bool close() {
        // Sets the container's end offset and its next index (past all its descendants). It drops
        // the container's keys from keys_, so a later sibling object starts with none, and counts
        // the container as a child of its parent.
        Open& o = open_.back();
        Node& n = nodes_[o.index];
        n.end = offset();
        n.next = static_cast<std::uint32_t>(nodes_.size());
        keys_.resize(o.keys_begin);
        open_.pop_back();
        if (open_.empty()) return false;
        ++nodes_[open_.back().index].count;
        return true;
    }

    bool key() {
        skip_space();
        if (p_ == end_ || *p_ != '"') return false;
        std::string_view k;
        if (!string(k)) return false;
        skip_space();
        if (p_ == end_ || *p_ != ':') return false;
        ++p_;
        Open& o = open_.back();
        const std::size_t have = keys_.size() - o.keys_begin;
        if (o.many) {
            if (!o.many->insert(k).second) return false;
        } else {
            for (std::size_t i = o.keys_begin; i < keys_.size(); ++i)
                if (keys_[i] == k) return false;
            if (have >= 16) {
                o.many = std::make_unique<std::unordered_set<std::string_view>>(keys_.begin() + o.keys_begin,
                                                                                keys_.end());
                o.many->insert(k);
            }
        }
        keys_.push_back(k);
        pending_key_ = k;
        return true;
    }

    // Literals must match the whole word byte for byte. A truncated "nul" at the end of the text
    // fails the length check before any comparison.
    bool scalar() {
        const char c = *p_;
        if (c == '"') {
            std::string_view s;
            if (!string(s)) return false;
            Node& n = add(Kind::String);
            n.text = s;
            n.end = offset();
            return true;
        }
        if (c == '-' || (c >= '0' && c <= '9')) return number();
        auto literal = [&](std::string_view word, Kind kind) {
            if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word)
                return false;
            p_ += word.size();
            add(kind).end = offset();
            return true;
        };
        if (c == 't') return literal("true", Kind::True);
        if (c == 'f') return literal("false", Kind::False);
        if (c == 'n') return literal("null", Kind::Null);
        return false;
    }

    // Follows the JSON number grammar: no '+' sign, a single leading 0 only, and digits required
    // after '.' and after the exponent marker. "0123" reads as 0 and leaves "123", which the
    // caller then refuses as an unexpected character.
    bool number() {
        const char* start = p_;
        if (*p_ == '-') ++p_;
        if (p_ == end_) return false;
        if (*p_ == '0') {
            ++p_;
        } else if (*p_ >= '1' && *p_ <= '9') {
            while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        } else {
            return false;
        }
        bool integer = true;
        if (p_ < end_ && *p_ == '.') {
            integer = false;
            ++p_;
            if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
            while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            integer = false;
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
            while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        }
        if (integer) {
            // Integers out of the 64-bit ranges are read as floating point,
            // as the library parser does.
            if (*start == '-') {
                std::int64_t v = 0;
                auto [ptr, ec] = std::from_chars(start, p_, v);
                if (ec == std::errc() && ptr == p_) {
                    Node& n = add(Kind::Signed);
                    n.number.i = v;
                    n.end = offset();
                    return true;
                }
            } else {
                // A non-negative integer past the 64-bit range, such as 18446744073709551616,
                // makes from_chars fail. It falls through to strtod_l and is stored as a Float.
                std::uint64_t v = 0;
                auto [ptr, ec] = std::from_chars(start, p_, v);
                if (ec == std::errc() && ptr == p_) {
                    Node& n = add(Kind::Unsigned);
                    n.number.u = v;
                    n.end = offset();
                    return true;
                }
            }
        }
        // strtod follows the process locale, which GTK takes from the desktop:
        // under hu_HU or ro_RO it would stop at the "." of "0.5".
        const std::string token(start, p_);
        char* stop = nullptr;
        const double d = strtod_l(token.c_str(), &stop, classic_locale());
        // The whole token must be consumed and the result must be finite. An exponent such as
        // 1e400 overflows to infinity and is refused.
        if (stop != token.c_str() + token.size() || !std::isfinite(d)) return false;
        Node& n = add(Kind::Float);
        n.number.d = d;
        n.end = offset();
        return true;
    }

    static int hex(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    bool code_unit(unsigned& out) {
        if (end_ - p_ < 4) return false;
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const int h = hex(p_[i]);
            if (h < 0) return false;
            out = (out << 4) | static_cast<unsigned>(h);
        }
        p_ += 4;
        return true;
    }

    // Well-formed UTF-8 of one character beginning at p_ (a lead byte).
    bool utf8_char() {
        const auto b = [&](std::ptrdiff_t i) { return static_cast<unsigned char>(p_[i]); };
        const unsigned char c = b(0);
        const std::ptrdiff_t left = end_ - p_;
        auto cont = [&](std::ptrdiff_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
            return i < left && b(i) >= lo && b(i) <= hi;
        };
        std::ptrdiff_t len = 0;
        // The lead byte decides the sequence length and the allowed range of the second byte. This
        // rules out overlong forms (C0, C1, E0 followed by 80–9F, F0 followed by 80–8F),
        // surrogates (ED followed by A0–BF) and anything past U+10FFFF (F4 followed by 90 or more,
        // F5 and above). A sequence cut off by the end of the text fails cont's bound check.
        if (c >= 0xC2 && c <= 0xDF) len = cont(1) ? 2 : 0;
        else if (c == 0xE0) len = cont(1, 0xA0) && cont(2) ? 3 : 0;
        else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) len = cont(1) && cont(2) ? 3 : 0;
        else if (c == 0xED) len = cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
        else if (c == 0xF0) len = cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
        else if (c >= 0xF1 && c <= 0xF3) len = cont(1) && cont(2) && cont(3) ? 4 : 0;
        else if (c == 0xF4) len = cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
        if (len == 0) return false;
        p_ += len;
        return true;
    }

    // A string at p_ (its opening quote); `out` views the text when it has
    // no escapes, else the unescaped copy.
    bool string(std::string_view& out) {
        // Two passes share p_. The first scans without copying and returns a view of the input if
        // the closing quote comes before any backslash. At the first backslash, everything scanned
        // so far is copied to out_, and the second loop copies and decodes the rest.
        ++p_;
        const char* start = p_;
        for (;;) {
            // Plain ASCII goes a word at a time.
            while (end_ - p_ >= 8) {
                const std::uint64_t word = byte_scan::load(p_);
                // A word is skipped only when none of its eight bytes is flagged by
                // has_json_special or has its high bit set. Any other word falls to the
                // byte-by-byte checks below.
                if ((byte_scan::has_json_special(word) | byte_scan::has_high_byte(word)) != 0) break;
                p_ += 8;
            }
            if (p_ == end_) return false;
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                out = std::string_view(start, static_cast<std::size_t>(p_ - start));
                ++p_;
                return true;
            }
            if (c == '\\') break;
            // Raw bytes below 0x20 must appear escaped inside a JSON string.
            if (c < 0x20) return false;
            if (c < 0x80) {
                ++p_;
            } else if (!utf8_char()) {
                return false;
            }
        }
        // Escapes: the characters are copied out (never longer than the text).
        char* dest = out_;
        const auto copy = [&](const char* from, const char* to) {
            std::copy(from, to, out_);
            out_ += to - from;
        };
        copy(start, p_);
        for (;;) {
            if (p_ == end_) return false;
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                out = std::string_view(dest, static_cast<std::size_t>(out_ - dest));
                ++p_;
                return true;
            }
            if (c < 0x20) return false;
            if (c >= 0x80) {
                const char* from = p_;
                if (!utf8_char()) return false;
                copy(from, p_);
                continue;
            }
            if (c != '\\') {
                *out_++ = static_cast<char>(c);
                ++p_;
                continue;
            }
            ++p_;
            if (p_ == end_) return false;
            const char e = *p_++;
            switch (e) {
                case '"': *out_++ = '"'; break;
                case '\\': *out_++ = '\\'; break;
                case '/': *out_++ = '/'; break;
                case 'b': *out_++ = '\b'; break;
                case 'f': *out_++ = '\f'; break;
                case 'n': *out_++ = '\n'; break;
                case 'r': *out_++ = '\r'; break;
                case 't': *out_++ = '\t'; break;
                case 'u': {
                    unsigned cp = 0;
                    if (!code_unit(cp)) return false;
                    if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        unsigned low = 0;
                        if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
                        p_ += 2;
                        if (!code_unit(low) || low < 0xDC00 || low > 0xDFFF) return false;
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    }
                    put_utf8(cp);
                    break;
                }
                default: return false;
            }
        }
    }

    // Encodes one code point in 1 to 4 bytes. The result never outgrows its escape: six characters
    // give at most three bytes, and a twelve-character pair gives four. This is what keeps the
    // unescape buffer large enough.
    void put_utf8(unsigned cp) {
        if (cp < 0x80) {
            *out_++ = static_cast<char>(cp);
        } else if (cp < 0x800) {
            *out_++ = static_cast<char>(0xC0 | (cp >> 6));
            *out_++ = static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            *out_++ = static_cast<char>(0xE0 | (cp >> 12));
            *out_++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *out_++ = static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            *out_++ = static_cast<char>(0xF0 | (cp >> 18));
            *out_++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            *out_++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *out_++ = static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    const char* p_;
    const char* begin_;
    const char* end_;
    std::vector<Node>& nodes_;
    // The next free byte of the unescape buffer, shared by every string of the text.
    char* out_;
    std::vector<Open> open_;
    // The keys of all open objects, each object's run starting at its Open::keys_begin.
    std::vector<std::string_view> keys_;
    // The key just read, waiting for the next add() to attach it to its value.
    std::string_view pending_key_;
};

// ---------------------------------------------------------------------------
// The error finder: the library's SAX parser over the text, checking what
// the reader checks, so that a text the reader refused gets the library's
// wording and the position where it went wrong.

// An input iterator over the text that publishes how far the JSON lexer has
// read, so that each parse event knows where it happens.
class TrackingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    TrackingIterator() = default;
    TrackingIterator(const char* p, const char** cursor) : p_(p), cursor_(cursor) {}
    reference operator*() const { return *p_; }
    // Publishes the new position after every advance. The end iterator is built without a cursor
    // and publishes nothing.
    TrackingIterator& operator++() {
        ++p_;
        if (cursor_) *cursor_ = p_;
        return *this;
    }
    TrackingIterator operator++(int) {
        auto copy = *this;
        ++*this;
        return copy;
    }
    // Equality compares positions only, so the lexer's iterator matches the end iterator once it
    // reaches the end of the text.
    friend bool operator==(const TrackingIterator& a, const TrackingIterator& b) { return a.p_ == b.p_; }
    friend bool operator!=(const TrackingIterator& a, const TrackingIterator& b) { return a.p_ != b.p_; }

private:
    const char* p_ = nullptr;
    const char** cursor_ = nullptr;
};

// Value callbacks return true to keep parsing. Binary values, duplicate keys and depth past
// kMaxDepth stop the parse with their own message at the cursor, and parse_error records the
// library's message at its reported offset.
class ErrorFinder {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    ErrorFinder(std::string_view text, const char** cursor, const LineIndex& lines)
        : text_(text), cursor_(cursor), lines_(lines) {}

    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(number_integer_t) { return true; }
    bool number_unsigned(number_unsigned_t) { return true; }
    bool number_float(number_float_t, const string_t&) { return true; }
    bool string(string_t&) { return true; }
    bool binary(binary_t&) { return fail_here("binary values are not JSON"); }

    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(string_t& k) {
        // Keys arrive already decoded by the library, so duplicates are found the same way the
        // Reader finds them.
        if (!keys_.back().insert(k).second) return fail_here(fmt::format("duplicate field `{}`", cut_for_message(k)));
        return true;
    }

    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
        // Only the first recorded error is kept. The library's offset is turned into a line and
        // column through lines_.
        if (!error_) error_ = DecodeError{strip_prefix(ex.what()), at(position)};
        return false;
    }

    std::optional<DecodeError> error_;

private:
    // Removes the bracketed exception id and, for parse errors, the "parse error at line…:" lead.
    // Only the reason remains, and DecodeError::text adds this file's own position to it.
    static std::string strip_prefix(std::string_view what) {
        // "[json.exception.parse_error.101] parse error at line 1, column 2: text"
        if (auto close = what.find("] "); what.substr(0, 1) == "[" && close != std::string_view::npos)
            what.remove_prefix(close + 2);
        if (what.substr(0, 11) == "parse error") {
            if (auto colon = what.find(": "); colon != std::string_view::npos) what.remove_prefix(colon + 2);
        }
        return std::string(what);
    }

    TextPosition at(std::size_t offset) const { return lines_.at(offset); }

    bool fail_here(std::string message) {
        // The cursor shows how far the lexer has read, so the reported position lies at or just
        // past the token that triggered the failure.
        error_ = DecodeError{std::move(message), at(static_cast<std::size_t>(*cursor_ - text_.data()))};
        return false;
    }

    bool open(bool) {
        if (depth_ >= kMaxDepth) return fail_here("recursion limit exceeded");
        ++depth_;
        keys_.emplace_back();  // an array's stays empty
        return true;
    }

    bool close() {
        --depth_;
        keys_.pop_back();
        return true;
    }

    std::string_view text_;
    const char** cursor_;
    const LineIndex& lines_;
    std::size_t depth_ = 0;
    std::vector<std::set<std::string>> keys_;
};

// A whole number prints with one decimal so that it still reads as floating point: 3.0 gives
// "3.0", while 2.5 gives fmt's shortest form "2.5". Magnitudes of 1e16 and above also use the
// shortest form.
std::string float_text(double d) {
    // Range first: converting a double outside long long's range is undefined.
    if (d > -1e16 && d < 1e16 && d == static_cast<double>(static_cast<long long>(d)))
        return fmt::format("{:.1f}", d);
    return fmt::format("{}", d);
}

// The tree of the value at `index` (containers built without recursion).
Json build_tree(const std::vector<Node>& nodes, std::uint32_t index) {
    auto scalar = [](const Node& n) -> Json {
        switch (n.kind) {
            case Kind::Null: return Json(nullptr);
            case Kind::False: return Json(false);
            case Kind::True: return Json(true);
            case Kind::Signed: return Json(n.number.i);
            case Kind::Unsigned: return Json(n.number.u);
            case Kind::Float: return Json(n.number.d);
            case Kind::String: return Json(std::string(n.text));
            case Kind::Array: return Json::array();
            case Kind::Object: return Json::object();
        }
        return Json(nullptr);
    };
    Json root = scalar(nodes[index]);
    if (nodes[index].kind != Kind::Array && nodes[index].kind != Kind::Object) return root;
    struct Level {
        Json* target;
        std::uint32_t end;
    };
    // A container's subtree sits right after it and ends at its next index, so a stack of (target,
    // end) pairs is enough. Each node is placed into the innermost open container, and a container
    // node is pushed to receive the nodes that follow it.
    std::vector<Level> stack{{&root, nodes[index].next}};
    std::uint32_t i = index + 1;
    while (!stack.empty()) {
        if (i >= stack.back().end) {
            stack.pop_back();
            continue;
        }
        const Node& n = nodes[i];
        Json* target = stack.back().target;
        Json* placed = nullptr;
        if (target->is_object()) {
            // The Reader refuses duplicate keys, so every operator[] here adds a new member.
            placed = &(*target)[std::string(n.key)];
            *placed = scalar(n);
        } else {
            target->push_back(scalar(n));
            placed = &target->back();
        }
        // placed points into its parent's storage. It stays valid because the parent gets no
        // further member until this container's subtree is done and its level has been popped.
        if (n.kind == Kind::Array || n.kind == Kind::Object) stack.push_back({placed, n.next});
        ++i;
    }
    return root;
}

// A JSON string as the library writes it (for describing values).
std::string quoted(std::string_view text) {
    // The library's serializer with strict error handling gives the same quoting and escaping as
    // Json::dump.
    std::string out;
    nlohmann::detail::serializer<Json> serializer(nlohmann::detail::output_adapter<char>(out), ' ',
                                                  Json::error_handler_t::strict);
    serializer.dump(Json(std::string(text)), false, false, 0);
    return out;
}

}  // namespace

std::string DecodeError::text() const {
    if (!position || position->line == 0) return message;
    return fmt::format("{} at line {} column {}", message, position->line, position->column);
}

// starts_ holds the offset where each line begins: 0, plus one past every newline.
LineIndex::LineIndex(std::string_view text) {
    starts_.push_back(0);
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n') starts_.push_back(i + 1);
}

TextPosition LineIndex::at(std::size_t end_offset) const {
    auto it = std::upper_bound(starts_.begin(), starts_.end(), end_offset);
    auto line = static_cast<std::size_t>(it - starts_.begin());
    return TextPosition{line, end_offset - *(it - 1)};
}

// A quick scan that looks only at brackets outside strings, and returns the offset just past the
// first bracket that opens level kMaxDepth + 1. Inside a string, a backslash skips the next
// character, so an escaped quote does not end the string. Extra closers never take the depth below
// zero.
std::optional<std::size_t> excess_nesting(std::string_view text) noexcept {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
            continue;
        }
        switch (c) {
            case '"': in_string = true; break;
            case '[':
            case '{':
                if (++depth > kMaxDepth) return i + 1;
                break;
            case ']':
            case '}':
                if (depth > 0) --depth;
                break;
            default: break;
        }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Document

Value Document::root() const { return Value(*this, 0); }

// Builds the whole tree from the root node, which is always index 0.
Json Document::take_json() && { return build_tree(nodes_, 0); }

// A tree is built on first use and cached by node index. Later json() calls on the same value
// return that same object.
const Json& Document::tree_of(std::uint32_t index) const {
    auto& tree = trees_[index];
    if (!tree) tree = std::make_unique<Json>(build_tree(nodes_, index));
    return *tree;
}

// The line index is built only when a position is first asked for, so a text that decodes cleanly
// never pays for it.
TextPosition Document::position_of(std::size_t end_offset) const {
    if (!lines_) lines_ = std::make_unique<LineIndex>(text_);
    return lines_->at(end_offset);
}

DecodeResult<Document> parse_document(std::string_view text) {
    Document doc;
    doc.text_ = text;
    // Node indices and counts are 32-bit, so longer texts are refused before any reading.
    if (text.size() >= std::numeric_limits<std::uint32_t>::max())
        return DecodeError{"the text is too long", std::nullopt};
    // Untouched pages of this buffer are never made resident: it is filled
    // only as far as escaped strings need.
    doc.unescaped_.reset(new char[text.size() + 1]);
    // An estimate of one node per 16 bytes avoids most regrowth; the vector still grows if the
    // estimate is short.
    doc.nodes_.reserve(text.size() / 16 + 4);
    Reader reader(text, doc.nodes_, doc.unescaped_.get());
    if (reader.read()) return doc;
    // The partial nodes are dropped, and the text is parsed a second time only to word the error.
    doc.nodes_ = {};
    const char* cursor = text.data();
    const LineIndex lines(text);
    ErrorFinder finder(text, &cursor, lines);
    TrackingIterator first(text.data(), &cursor);
    TrackingIterator last(text.data() + text.size(), nullptr);
    // With strict set, the library also refuses content after the value, as Reader::read does.
    bool ok = Json::sax_parse(first, last, &finder, nlohmann::detail::input_format_t::json,
                              /*strict=*/true, /*ignore_comments=*/false);
    if (finder.error_) return *finder.error_;
    (void)ok;
    // Reached only when the library raised no error for a text the Reader refused.
    return DecodeError{"invalid JSON", std::nullopt};
}

DecodeResult<Json> parse_strict(std::string_view text) {
    auto doc = parse_document(text);
    if (!doc.ok()) return doc.error();
    return std::move(doc).value().take_json();
}

// Words each type the same way Value::describe does, so a message reads alike whether the Value
// views nodes or a Json tree.
std::string describe_unexpected(const Json& j) {
    switch (j.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return fmt::format("boolean `{}`", j.get<bool>());
        case Json::value_t::number_integer: return fmt::format("integer `{}`", j.get<std::int64_t>());
        case Json::value_t::number_unsigned: return fmt::format("integer `{}`", j.get<std::uint64_t>());
        case Json::value_t::number_float: return fmt::format("floating point `{}`", float_text(j.get<double>()));
        // The excerpt only: the value may be a megabyte long, or a secret.
        case Json::value_t::string: return "string " + Json(cut_for_message(j.get_ref<const std::string&>())).dump();
        case Json::value_t::object: return "map";
        case Json::value_t::array: return "sequence";
        default: return "unknown value";
    }
}

// The body is first passed through trim_unicode_start, so a body that starts with leading
// characters and then "<html>" still counts.
bool looks_like_html(std::string_view body) noexcept {
    auto t = trim_unicode_start(body);
    return !t.empty() && t.front() == '<';
}

// ---------------------------------------------------------------------------
// Value

const Json& Value::json() const { return doc_ ? doc_->tree_of(index_) : *json_; }

// Every Value either points into a Document (doc_ and index_) or at a Json tree (json_), and each
// accessor branches on doc_.
bool Value::is_null() const { return doc_ ? node().kind == Kind::Null : json_->is_null(); }

bool Value::is_boolean() const {
    return doc_ ? (node().kind == Kind::True || node().kind == Kind::False) : json_->is_boolean();
}

bool Value::is_string() const { return doc_ ? node().kind == Kind::String : json_->is_string(); }

bool Value::is_number() const {
    if (!doc_) return json_->is_number();
    const Kind k = node().kind;
    return k == Kind::Signed || k == Kind::Unsigned || k == Kind::Float;
}

// Only values read from a document have a position: the line and column of the value's end offset.
std::optional<TextPosition> Value::position() const {
    if (!doc_) return std::nullopt;
    return doc_->position_of(node().end);
}

std::string Value::describe() const {
    if (!doc_) return describe_unexpected(*json_);
    const Node& n = node();
    switch (n.kind) {
        case Kind::Null: return "null";
        case Kind::False: return "boolean `false`";
        case Kind::True: return "boolean `true`";
        case Kind::Signed: return fmt::format("integer `{}`", n.number.i);
        case Kind::Unsigned: return fmt::format("integer `{}`", n.number.u);
        case Kind::Float: return fmt::format("floating point `{}`", float_text(n.number.d));
        case Kind::String: return "string " + json_read::quoted(cut_for_message(n.text));
        case Kind::Object: return "map";
        case Kind::Array: return "sequence";
    }
    return "unknown value";
}

// Every decode failure is thrown as DecodeFailure carrying this value's position, so callers of
// the as_ accessors never receive a bad value.
void Value::fail(std::string message) const { throw DecodeFailure(DecodeError{std::move(message), position()}); }

void Value::invalid_type(std::string_view expected) const {
    fail(fmt::format("invalid type: {}, expected {}", describe(), expected));
}

void Value::invalid_value(std::string_view expected) const {
    fail(fmt::format("invalid value: {}, expected {}", describe(), expected));
}

// For a document string, the view points into the input text or into the document's unescape
// buffer, so it lives only as long as the document does.
std::string_view Value::as_string_view() const {
    if (!is_string()) invalid_type("a string");
    return doc_ ? node().text : std::string_view(json_->get_ref<const std::string&>());
}

std::string Value::as_string() const { return std::string(as_string_view()); }

bool Value::as_bool() const {
    if (!is_boolean()) invalid_type("a boolean");
    return doc_ ? node().kind == Kind::True : json_->get<bool>();
}

namespace {

// An integer value: its sign and magnitude, or nullopt when it is none.
struct IntegerView {
    bool negative = false;  // then `value` holds an int64
    // Holds the value when it came in signed form, and u holds it otherwise. A signed value can
    // still be zero, as with "-0".
    std::int64_t i = 0;
    std::uint64_t u = 0;
};

std::optional<IntegerView> integer_of(const Json* json, const Node* node) {
    if (node) {
        if (node->kind == Kind::Unsigned) return IntegerView{false, 0, node->number.u};
        if (node->kind == Kind::Signed) return IntegerView{true, node->number.i, 0};
        return std::nullopt;
    }
    if (json->is_number_unsigned()) return IntegerView{false, 0, json->get<std::uint64_t>()};
    if (json->is_number_integer()) return IntegerView{true, json->get<std::int64_t>(), 0};
    return std::nullopt;
}

}  // namespace

template <class T>
static T read_integer(const Value& v, const std::optional<IntegerView>& n, std::string_view name) {
    if (!n) v.invalid_type(name);
    if (!n->negative) {
        if (n->u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) v.invalid_value(name);
        return static_cast<T>(n->u);
    }
    const std::int64_t i = n->i;
    if constexpr (std::is_unsigned_v<T>) {
        if (i < 0) v.invalid_value(name);
        if (static_cast<std::uint64_t>(i) > std::numeric_limits<T>::max()) v.invalid_value(name);
    } else {
        if (i < std::numeric_limits<T>::min() || i > std::numeric_limits<T>::max()) v.invalid_value(name);
    }
    return static_cast<T>(i);
}

std::int64_t Value::as_i64() const {
    return read_integer<std::int64_t>(*this, integer_of(json_, doc_ ? &node() : nullptr), "i64");
}
std::uint64_t Value::as_u64() const {
    return read_integer<std::uint64_t>(*this, integer_of(json_, doc_ ? &node() : nullptr), "u64");
}
std::int32_t Value::as_i32() const {
    return read_integer<std::int32_t>(*this, integer_of(json_, doc_ ? &node() : nullptr), "i32");
}
std::uint32_t Value::as_u32() const {
    return read_integer<std::uint32_t>(*this, integer_of(json_, doc_ ? &node() : nullptr), "u32");
}

// Returns nullopt instead of throwing, both for non-integers and for unsigned values above
// INT64_MAX such as 9223372036854775808.
std::optional<std::int64_t> Value::if_i64() const {
    auto n = integer_of(json_, doc_ ? &node() : nullptr);
    if (!n) return std::nullopt;
    if (n->negative) return n->i;
    if (n->u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(n->u);
}

// Integers are converted to double, which can round those above 2^53.
double Value::as_f64() const {
    if (!is_number()) invalid_type("f64");
    if (!doc_) return json_->get<double>();
    const Node& n = node();
    if (n.kind == Kind::Signed) return static_cast<double>(n.number.i);
    if (n.kind == Kind::Unsigned) return static_cast<double>(n.number.u);
    return n.number.d;
}

void Value::require_array() const {
    const bool array = doc_ ? node().kind == Kind::Array : json_->is_array();
    if (!array) invalid_type("a sequence");
}

// Null counts as 0 and any other scalar as 1, the same as Json::size reports for such values.
std::size_t Value::size() const {
    if (!doc_) return json_->size();
    const Node& n = node();
    if (n.kind == Kind::Array || n.kind == Kind::Object) return n.count;
    return n.kind == Kind::Null ? 0 : 1;
}

// The child at `index` is reached by following next links from the first child, index hops in all,
// so the cost grows with the index. The index must be below size().
Value Value::at(std::size_t index) const {
    if (!doc_) return Value((*json_)[index]);
    std::uint32_t child = index_ + 1;
    for (std::size_t i = 0; i < index; ++i) child = doc_->nodes_[child].next;
    return Value(*doc_, child);
}

// On a Json tree this walks the object iterator in the library's iteration order. On a document,
// members are child nodes in text order, as at() gives them.
Value Value::member(std::size_t index) const {
    if (!doc_) {
        auto it = json_->begin();
        std::advance(it, static_cast<std::ptrdiff_t>(index));
        return Value(*it);
    }
    return at(index);
}

// An object always becomes a Record. An array is accepted as positional fields only when
// array_fields is nonzero and the array has no more elements than that; with array_fields 2,
// [1,2,3] fails with "trailing characters" at its third element.
Record Value::record(std::string_view name, std::size_t array_fields) const {
    const bool object = doc_ ? node().kind == Kind::Object : json_->is_object();
    const bool array = doc_ ? node().kind == Kind::Array : json_->is_array();
    if (object) return Record(*this, name, array_fields);
    if (array && array_fields > 0) {
        if (size() > array_fields) at(array_fields).fail("trailing characters");
        return Record(*this, name, array_fields);
    }
    invalid_type(name);
}

// ---------------------------------------------------------------------------
// Record

std::optional<Value> Record::get(std::string_view key) {
    // An array hands out its elements in call order whatever the key, so positional fields must be
    // asked for in their order.
    const Value& v = value_;
    const bool array = v.doc_ ? v.node().kind == Kind::Array : v.json_->is_array();
    if (array) {
        std::size_t index = next_index_++;
        if (index < v.size()) return v.at(index);
        return std::nullopt;
    }
    if (!v.doc_) {
        const Json& j = *v.json_;
        std::size_t index = 0;
        for (auto it = j.begin(); it != j.end(); ++it, ++index) {
            if (it.key() == key) return v.member(index);
        }
        return std::nullopt;
    }
    // Members in text order, starting after the one found last and wrapping.
    const auto& nodes = v.doc_->nodes_;
    const std::uint32_t count = v.node().count;
    if (count == 0) return std::nullopt;
    // cursor_ 0 means no search has run yet. No member can sit at index 0, since the root is
    // there, so the search then starts at the first member.
    if (cursor_ == 0) {
        cursor_ = v.index_ + 1;
        cursor_pos_ = 0;
    }
    std::uint32_t child = cursor_;
    std::uint32_t pos = cursor_pos_;
    // Asking for fields in text order costs one step each. With members a, b, c, get("a") leaves
    // the cursor at b, so get("b") matches at once; a second get("a") starts at c and wraps back
    // to the first member. At most count members are checked, so a missing key ends the loop.
    for (std::uint32_t seen = 0; seen < count; ++seen) {
        const Node& n = nodes[child];
        const std::uint32_t following = n.next;
        const std::uint32_t following_pos = pos + 1;
        if (n.key == key) {
            if (following_pos < count) {
                cursor_ = following;
                cursor_pos_ = following_pos;
            } else {
                cursor_ = v.index_ + 1;
                cursor_pos_ = 0;
            }
            return Value(*v.doc_, child);
        }
        if (following_pos < count) {
            child = following;
            pos = following_pos;
        } else {
            child = v.index_ + 1;
            pos = 0;
        }
    }
    return std::nullopt;
}

void Record::fail(std::string message) const { value_.fail(std::move(message)); }

// For a positional record, a missing field means the array was too short: [1] read with 2 fields
// reports "invalid length 1, expected <name> with 2 elements". fail throws, so only objects reach
// the missing field message.
void Record::missing(std::string_view key) const {
    const bool array = value_.doc_ ? value_.node().kind == Kind::Array : value_.json_->is_array();
    if (array) {
        fail(fmt::format("invalid length {}, expected {} with {} elements", value_.size(), name_, array_fields_));
    }
    fail(fmt::format("missing field `{}`", key));
}

}  // namespace palvoria::json_read
