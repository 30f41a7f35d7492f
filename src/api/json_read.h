#pragma once
// Strict JSON reading for server replies and command arguments.
//
// Parsing rejects duplicate object keys and anything but white space after
// the value, and remembers where every value ends so that a reader's error
// can name the line and column. Readers take exact types: an integer only
// where an integer is asked for (no 1.0, no 1e3, no "5"), range-checked;
// a string only where a string is asked for; null only where it is allowed.
//
// Messages follow one wording everywhere, e.g.
//   missing field `email` at line 1 column 2
//   duplicate field `email` at line 1 column 20
//   invalid type: null, expected a string at line 1 column 13
//   invalid value: integer `-1`, expected u32 at line 1 column 19
//   invalid type: string "x", expected struct PageInfo at line 1 column 3
//
// Writing a record reader:
//
//   RawUser read_raw_user(const json_read::Value& v) {
//       auto r = v.record("struct RawUser");
//       RawUser u;
//       u.email = r.required<std::string>("email");
//       u.name = r.value_or<std::string>("name", "");
//       u.quota_total = r.value_or<std::int64_t>("quota_total", -2);
//       u.contact_email = r.nullable<std::string>("contact_email");
//       u.last_login = server_time_field(r, "last_login");   // api/server_time.h
//       return u;
//   }
//   auto users = json_read::decode_text(body, [](const json_read::Value& v) {
//       return v.record("struct ListEnvelope").required_with("data", json_read::array_of(read_raw_user));
//   });
//   if (!users.ok()) return AppError::UnexpectedResponse(users.error().text());
//
// Readers signal failure by throwing DecodeFailure; the entry points
// (decode_text, decode_json) catch it, so call readers only through them.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace palvoria::json_read {

struct TextPosition {
    std::size_t line = 0;    // 1-based
    std::size_t column = 0;  // bytes read on that line
};

struct DecodeError {
    std::string message;
    std::optional<TextPosition> position;
    // "{message} at line {line} column {column}" when the position is known.
    std::string text() const;
};

class DecodeFailure : public std::exception {
public:
    explicit DecodeFailure(DecodeError e) : error_(std::move(e)), what_(error_.text()) {}
    const DecodeError& error() const noexcept { return error_; }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    DecodeError error_;
    std::string what_;
};

template <class T>
class [[nodiscard]] DecodeResult {
public:
    DecodeResult(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT
    DecodeResult(DecodeError error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

    bool ok() const noexcept { return v_.index() == 0; }
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    const DecodeError& error() const { return std::get<1>(v_); }

    // The value, or make_error(error().text()).
    template <class F>
    Result<T> into_result(F make_error) && {
        if (ok()) return std::move(*this).value();
        return make_error(error().text());
    }
    // The usual mapping of a reply decoder's failure.
    Result<T> or_unexpected_response() && {
        return std::move(*this).into_result(
            [](std::string text) { return AppError::UnexpectedResponse(std::move(text)); });
    }

private:
    std::variant<T, DecodeError> v_;
};

// Maps byte offsets to lines and columns.
class LineIndex {
public:
    explicit LineIndex(std::string_view text);
    TextPosition at(std::size_t end_offset) const;

private:
    std::vector<std::size_t> starts_;
};

namespace detail {
enum class Kind : std::uint8_t { Null, False, True, Signed, Unsigned, Float, String, Array, Object };

// One value of a parsed text, in text order: a container is followed by its
// members (each carrying its key), and `next` is the index after it.
struct Node {
    Kind kind = Kind::Null;
    std::uint32_t count = 0;  // members or elements of a container
    std::uint32_t next = 0;
    std::size_t end = 0;      // offset just past the value
    std::string_view key;     // the member name when the parent is an object
    std::string_view text;    // a string's characters
    union {
        std::int64_t i;
        std::uint64_t u;
        double d;
    } number{};
};
}  // namespace detail

class Value;

// A parsed text: its values read straight from the text, strings viewing the
// text itself unless escapes had to be undone. The text must outlive it.
class Document {
public:
    Document() = default;
    Document(Document&&) noexcept = default;
    Document& operator=(Document&&) noexcept = default;

    Value root() const;
    // The whole value as a tree (built when asked for).
    Json take_json() &&;

private:
    friend class Value;
    friend class Record;
    friend DecodeResult<Document> parse_document(std::string_view text);
    const Json& tree_of(std::uint32_t index) const;
    TextPosition position_of(std::size_t end_offset) const;

    std::string_view text_;
    std::vector<detail::Node> nodes_;
    std::unique_ptr<char[]> unescaped_;
    // Trees of values whose readers asked for one, by node index.
    mutable std::unordered_map<std::uint32_t, std::unique_ptr<Json>> trees_;
    mutable std::unique_ptr<LineIndex> lines_;
};

// The deepest nesting of arrays and objects a text may have. Real replies
// stay within a handful of levels; the limit keeps every walk over a parsed
// value (freeing, copying, writing) far from the end of the stack.
inline constexpr std::size_t kMaxDepth = 512;

// Where the nesting of `text` first goes deeper than kMaxDepth: the offset
// just past that bracket. Brackets inside strings do not count; the rest of
// the text is not checked.
std::optional<std::size_t> excess_nesting(std::string_view text) noexcept;

// Strict parse: one value followed only by white space, no duplicate keys,
// no nesting deeper than kMaxDepth ("recursion limit exceeded").
DecodeResult<Document> parse_document(std::string_view text);
DecodeResult<Json> parse_strict(std::string_view text);

class Record;

// A view of one value while it is read: a value of a parsed document (with
// its position) or of a plain Json tree (without). Cheap to copy; it refers
// into the document or tree it came from, which must outlive it.
class Value {
public:
    explicit Value(const Json& json) : json_(&json) {}
    Value(const Document& doc, std::uint32_t index) : doc_(&doc), index_(index) {}

    // The value as a tree; for a document value it is built on first use.
    const Json& json() const;
    bool is_null() const;
    bool is_boolean() const;
    bool is_string() const;
    bool is_number() const;
    std::optional<TextPosition> position() const;

    // Failures at this value's position.
    [[noreturn]] void fail(std::string message) const;
    [[noreturn]] void invalid_type(std::string_view expected) const;
    [[noreturn]] void invalid_value(std::string_view expected) const;

    std::string as_string() const;
    // A string's characters without a copy, valid as long as the value.
    std::string_view as_string_view() const;
    bool as_bool() const;
    std::int64_t as_i64() const;
    std::uint64_t as_u64() const;
    std::int32_t as_i32() const;
    std::uint32_t as_u32() const;
    double as_f64() const;  // any JSON number
    // An integer within the signed 64-bit range, else nullopt (no failure).
    std::optional<std::int64_t> if_i64() const;

    // as<T>: std::string, bool, the integer types above, double, Json (any
    // value), std::optional<U> (null → nullopt), std::vector<U>.
    template <class T>
    T as() const;

    // A record named `name` ("struct RawUser"). An object is read by key; when
    // array_fields > 0 a JSON array is read as well, its elements taken in the
    // order the fields are read (missing trailing elements count as absent).
    Record record(std::string_view name, std::size_t array_fields = 0) const;

    // The elements of an array ("a sequence" otherwise), each read by `read`.
    template <class F>
    auto elements(F&& read) const {
        using R = std::decay_t<decltype(read(std::declval<const Value&>()))>;
        require_array();
        const std::size_t n = size();
        std::vector<R> out;
        out.reserve(n);
        if (doc_) {
            std::uint32_t child = index_ + 1;
            for (std::size_t i = 0; i < n; ++i) {
                out.push_back(read(Value(*doc_, child)));
                child = doc_->nodes_[child].next;
            }
        } else {
            for (std::size_t i = 0; i < n; ++i) out.push_back(read(at(i)));
        }
        return out;
    }

    std::size_t size() const;
    Value at(std::size_t index) const;  // array element
    Value member(std::size_t index) const;  // object member by position

private:
    friend class Record;
    void require_array() const;
    const detail::Node& node() const { return doc_->nodes_[index_]; }
    std::string describe() const;

    const Json* json_ = nullptr;
    const Document* doc_ = nullptr;
    std::uint32_t index_ = 0;
};

// Field access of one record, in declared order.
class Record {
public:
    // The field, or nullopt when absent (an array form counts missing
    // trailing elements as absent).
    std::optional<Value> get(std::string_view key);

    // Absent → "missing field `key`" (array form: "invalid length …").
    template <class T>
    T required(std::string_view key) {
        return required_with(key, [](const Value& v) { return v.as<T>(); });
    }
    // Absent → fallback; present values must have the type (null included).
    template <class T>
    T value_or(std::string_view key, T fallback) {
        auto v = get(key);
        return v ? v->as<T>() : std::move(fallback);
    }
    // Absent → nullopt; present values must have the type (null is an error).
    template <class T>
    std::optional<T> optional(std::string_view key) {
        auto v = get(key);
        if (!v) return std::nullopt;
        return v->as<T>();
    }
    // Absent or null → nullopt.
    template <class T>
    std::optional<T> nullable(std::string_view key) {
        auto v = get(key);
        if (!v || v->is_null()) return std::nullopt;
        return v->as<T>();
    }

    template <class F>
    auto required_with(std::string_view key, F&& read) {
        auto v = get(key);
        if (!v) missing(key);
        return read(*v);
    }
    // Absent → nullopt; else read(value) (which sees null too).
    template <class F>
    auto optional_with(std::string_view key, F&& read)
        -> std::optional<std::decay_t<decltype(read(std::declval<const Value&>()))>> {
        auto v = get(key);
        if (!v) return std::nullopt;
        return read(*v);
    }

    // A failure at the end of the record (where missing fields are noticed).
    [[noreturn]] void fail(std::string message) const;

private:
    friend class Value;
    Record(Value v, std::string_view name, std::size_t array_fields)
        : value_(v), name_(name), array_fields_(array_fields) {}
    [[noreturn]] void missing(std::string_view key) const;

    Value value_;
    std::string_view name_;
    std::size_t array_fields_;
    std::size_t next_index_ = 0;
    // Where the previous field was found: fields are mostly read in the
    // order the server writes them, so the search starts there.
    std::uint32_t cursor_ = 0;
    std::uint32_t cursor_pos_ = 0;
};

// A reader of arrays from a reader of elements.
template <class F>
auto array_of(F read) {
    return [read = std::move(read)](const Value& v) { return v.elements(read); };
}

// Runs `read` on the strict parse of `text`.
template <class F>
auto decode_text(std::string_view text, F&& read)
    -> DecodeResult<std::decay_t<decltype(read(std::declval<const Value&>()))>> {
    auto doc = parse_document(text);
    if (!doc.ok()) return doc.error();
    try {
        return read(doc.value().root());
    } catch (const DecodeFailure& f) {
        return f.error();
    }
}

// Runs `read` on an already parsed value (no positions known).
template <class F>
auto decode_json(const Json& json, F&& read)
    -> DecodeResult<std::decay_t<decltype(read(std::declval<const Value&>()))>> {
    try {
        return read(Value(json));
    } catch (const DecodeFailure& f) {
        return f.error();
    }
}

// The usual decoding of a successful admin API body: a body that begins
// with "<" after white space is ResponseNotJson; a decoding failure is
// UnexpectedResponse carrying the reader's message.
template <class F>
auto decode_success_body(std::string_view body, F&& read)
    -> Result<std::decay_t<decltype(read(std::declval<const Value&>()))>>;

bool looks_like_html(std::string_view body) noexcept;

// serde-like description of a value in messages: null, boolean `true`,
// integer `5`, floating point `1.5`, string "x", map, sequence.
std::string describe_unexpected(const Json& j);

// ---------------------------------------------------------------------------

namespace detail {
template <class T>
struct is_optional : std::false_type {};
template <class U>
struct is_optional<std::optional<U>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class U, class A>
struct is_vector<std::vector<U, A>> : std::true_type {};
}  // namespace detail

template <class T>
T Value::as() const {
    if constexpr (std::is_same_v<T, std::string>) {
        return as_string();
    } else if constexpr (std::is_same_v<T, bool>) {
        return as_bool();
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        return as_i64();
    } else if constexpr (std::is_same_v<T, std::uint64_t>) {
        return as_u64();
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
        return as_i32();
    } else if constexpr (std::is_same_v<T, std::uint32_t>) {
        return as_u32();
    } else if constexpr (std::is_same_v<T, double>) {
        return as_f64();
    } else if constexpr (std::is_same_v<T, Json>) {
        return json();
    } else if constexpr (detail::is_optional<T>::value) {
        if (is_null()) return T{};
        return T{as<typename T::value_type>()};
    } else if constexpr (detail::is_vector<T>::value) {
        return elements([](const Value& v) { return v.template as<typename T::value_type>(); });
    } else {
        static_assert(sizeof(T) == 0, "no reader for this type; use a reader function");
    }
}

template <class F>
auto decode_success_body(std::string_view body, F&& read)
    -> Result<std::decay_t<decltype(read(std::declval<const Value&>()))>> {
    if (looks_like_html(body)) return AppError::ResponseNotJson();
    return decode_text(body, std::forward<F>(read)).or_unexpected_response();
}

}  // namespace palvoria::json_read
