#include "api/json_read.h"

#include <algorithm>
#include <iterator>

#include <fmt/format.h>

#include "api/text.h"

namespace palvoria::json_read {
namespace {

// An input iterator over the text that publishes how far the JSON lexer has
// read, so that each parse event can note where its value ends.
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
    friend bool operator==(const TrackingIterator& a, const TrackingIterator& b) {
        return a.p_ == b.p_;
    }
    friend bool operator!=(const TrackingIterator& a, const TrackingIterator& b) {
        return a.p_ != b.p_;
    }

private:
    const char* p_ = nullptr;
    const char** cursor_ = nullptr;
};

// Builds the tree and its positions; refuses duplicate keys.
class StrictBuilder {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    StrictBuilder(std::string_view text, const char** cursor, const LineIndex& lines)
        : text_(text), cursor_(cursor), lines_(lines) {}

    bool null() { return scalar(Json(nullptr), false); }
    bool boolean(bool v) { return scalar(Json(v), false); }
    bool number_integer(number_integer_t v) { return scalar(Json(v), true); }
    bool number_unsigned(number_unsigned_t v) { return scalar(Json(v), true); }
    bool number_float(number_float_t v, const string_t&) { return scalar(Json(v), true); }
    bool string(string_t& v) { return scalar(Json(std::move(v)), false); }
    bool binary(binary_t&) { return fail_here("binary values are not JSON"); }

    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(string_t& k) {
        auto& [obj, pos] = stack_.back();
        if (obj->contains(k)) return fail_here(fmt::format("duplicate field `{}`", cut_for_message(k)));
        pending_json_ = &(*obj)[k];
        pos->children.emplace_back();
        pending_pos_ = &pos->children.back();
        return true;
    }

    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
        if (!error_) error_ = DecodeError{strip_prefix(ex.what()), lines_.at(position)};
        return false;
    }

    std::optional<DecodeError> error_;
    Json root_;
    PositionNode root_pos_;

private:
    static std::string strip_prefix(std::string_view what) {
        // "[json.exception.parse_error.101] parse error at line 1, column 2: text"
        if (auto close = what.find("] "); what.substr(0, 1) == "[" && close != std::string_view::npos)
            what.remove_prefix(close + 2);
        if (what.substr(0, 11) == "parse error") {
            if (auto colon = what.find(": "); colon != std::string_view::npos)
                what.remove_prefix(colon + 2);
        }
        return std::string(what);
    }

    std::size_t offset() const { return static_cast<std::size_t>(*cursor_ - text_.data()); }

    // After a number the lexer has read one character past it.
    std::size_t number_end() const {
        std::size_t o = offset();
        if (o > 0 && o <= text_.size()) {
            char c = text_[o - 1];
            bool number_char = (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' ||
                               c == '+' || c == '-';
            if (!number_char) --o;
        }
        return o;
    }

    bool fail_here(std::string message) {
        error_ = DecodeError{std::move(message), lines_.at(offset())};
        return false;
    }

    // The place of the next value: the root, the pending member, or a new
    // array element.
    std::pair<Json*, PositionNode*> slot() {
        if (stack_.empty()) return {&root_, &root_pos_};
        auto& [container, pos] = stack_.back();
        if (container->is_object()) return {pending_json_, pending_pos_};
        container->push_back(nullptr);
        pos->children.emplace_back();
        return {&container->back(), &pos->children.back()};
    }

    bool scalar(Json v, bool is_number) {
        auto [j, p] = slot();
        *j = std::move(v);
        p->end = is_number ? number_end() : offset();
        return true;
    }

    bool open(Json v) {
        auto [j, p] = slot();
        *j = std::move(v);
        stack_.emplace_back(j, p);
        return true;
    }

    bool close() {
        stack_.back().second->end = offset();
        stack_.pop_back();
        return true;
    }

    std::string_view text_;
    const char** cursor_;
    const LineIndex& lines_;
    std::vector<std::pair<Json*, PositionNode*>> stack_;
    Json* pending_json_ = nullptr;
    PositionNode* pending_pos_ = nullptr;
};

std::string float_text(double d) {
    // Range first: converting a double outside long long's range is undefined.
    if (d > -1e16 && d < 1e16 && d == static_cast<double>(static_cast<long long>(d)))
        return fmt::format("{:.1f}", d);
    return fmt::format("{}", d);
}

}  // namespace

std::string DecodeError::text() const {
    if (!position || position->line == 0) return message;
    return fmt::format("{} at line {} column {}", message, position->line, position->column);
}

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

Value Document::root() const { return Value(json_, &positions_, lines_.get()); }

DecodeResult<Document> parse_document(std::string_view text) {
    auto lines = std::make_shared<const LineIndex>(text);
    const char* cursor = text.data();
    StrictBuilder builder(text, &cursor, *lines);
    TrackingIterator first(text.data(), &cursor);
    TrackingIterator last(text.data() + text.size(), nullptr);
    bool ok = Json::sax_parse(first, last, &builder, nlohmann::detail::input_format_t::json,
                              /*strict=*/true, /*ignore_comments=*/false);
    if (!ok || builder.error_) {
        if (builder.error_) return *builder.error_;
        return DecodeError{"invalid JSON", std::nullopt};
    }
    Document doc;
    doc.json_ = std::move(builder.root_);
    doc.positions_ = std::move(builder.root_pos_);
    doc.lines_ = std::move(lines);
    return doc;
}

DecodeResult<Json> parse_strict(std::string_view text) {
    auto doc = parse_document(text);
    if (!doc.ok()) return doc.error();
    return std::move(doc).value().take_json();
}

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

bool looks_like_html(std::string_view body) noexcept {
    auto t = trim_unicode_start(body);
    return !t.empty() && t.front() == '<';
}

// ---------------------------------------------------------------------------
// Value

std::optional<TextPosition> Value::position() const {
    if (!pos_ || !lines_) return std::nullopt;
    return lines_->at(pos_->end);
}

void Value::fail(std::string message) const {
    throw DecodeFailure(DecodeError{std::move(message), position()});
}

void Value::invalid_type(std::string_view expected) const {
    fail(fmt::format("invalid type: {}, expected {}", describe_unexpected(*json_), expected));
}

void Value::invalid_value(std::string_view expected) const {
    fail(fmt::format("invalid value: {}, expected {}", describe_unexpected(*json_), expected));
}

std::string Value::as_string() const {
    if (!json_->is_string()) invalid_type("a string");
    return json_->get<std::string>();
}

bool Value::as_bool() const {
    if (!json_->is_boolean()) invalid_type("a boolean");
    return json_->get<bool>();
}

namespace {
template <class T>
T read_integer(const Value& v, std::string_view name) {
    const Json& j = v.json();
    if (j.is_number_unsigned()) {
        auto u = j.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) v.invalid_value(name);
        return static_cast<T>(u);
    }
    if (j.is_number_integer()) {
        auto i = j.get<std::int64_t>();
        if constexpr (std::is_unsigned_v<T>) {
            if (i < 0) v.invalid_value(name);
            if (static_cast<std::uint64_t>(i) > std::numeric_limits<T>::max()) v.invalid_value(name);
        } else {
            if (i < std::numeric_limits<T>::min() || i > std::numeric_limits<T>::max())
                v.invalid_value(name);
        }
        return static_cast<T>(i);
    }
    v.invalid_type(name);
}
}  // namespace

std::int64_t Value::as_i64() const { return read_integer<std::int64_t>(*this, "i64"); }
std::uint64_t Value::as_u64() const { return read_integer<std::uint64_t>(*this, "u64"); }
std::int32_t Value::as_i32() const { return read_integer<std::int32_t>(*this, "i32"); }
std::uint32_t Value::as_u32() const { return read_integer<std::uint32_t>(*this, "u32"); }

double Value::as_f64() const {
    if (!json_->is_number()) invalid_type("f64");
    return json_->get<double>();
}

void Value::require_array() const {
    if (!json_->is_array()) invalid_type("a sequence");
}

Value Value::at(std::size_t index) const {
    const PositionNode* p = (pos_ && index < pos_->children.size()) ? &pos_->children[index] : nullptr;
    return Value((*json_)[index], p, lines_);
}

Value Value::member(std::size_t index) const {
    const PositionNode* p = (pos_ && index < pos_->children.size()) ? &pos_->children[index] : nullptr;
    auto it = json_->begin();
    std::advance(it, static_cast<std::ptrdiff_t>(index));
    return Value(*it, p, lines_);
}

Record Value::record(std::string_view name, std::size_t array_fields) const {
    if (json_->is_object()) return Record(*this, name, array_fields);
    if (json_->is_array() && array_fields > 0) {
        if (json_->size() > array_fields) at(array_fields).fail("trailing characters");
        return Record(*this, name, array_fields);
    }
    invalid_type(name);
}

// ---------------------------------------------------------------------------
// Record

std::optional<Value> Record::get(std::string_view key) {
    const Json& j = value_.json();
    if (j.is_array()) {
        std::size_t index = next_index_++;
        if (index < j.size()) return value_.at(index);
        return std::nullopt;
    }
    std::size_t index = 0;
    for (auto it = j.begin(); it != j.end(); ++it, ++index) {
        if (it.key() == key) return value_.member(index);
    }
    return std::nullopt;
}

void Record::fail(std::string message) const { value_.fail(std::move(message)); }

void Record::missing(std::string_view key) const {
    if (value_.json().is_array()) {
        fail(fmt::format("invalid length {}, expected {} with {} elements", value_.json().size(),
                         name_, array_fields_));
    }
    fail(fmt::format("missing field `{}`", key));
}

}  // namespace palvoria::json_read
