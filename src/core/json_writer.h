#pragma once
// Writes JSON text directly, for results too big to build as a tree first.
// The text is the one the tree's compact dump would give: same escapes, key
// order as written, integers in full, invalid UTF-8 replaced.
//
//   JsonWriter w;
//   w.begin_object();
//   w.key("users");
//   w.begin_array();
//   ...
//   w.end_array();
//   w.end_object();
//   JsonText result = std::move(w).take();

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace palvoria {

// A result already written as JSON text.
struct JsonText {
    std::string text;
};

class JsonWriter {
public:
    explicit JsonWriter(std::size_t reserve = 0) { out_.reserve(reserve); }

    void begin_object() { open('{'); }
    void end_object() { close('}'); }
    void begin_array() { open('['); }
    void end_array() { close(']'); }
    // The member name; its value follows.
    void key(std::string_view name);

    void null() { value_start(); out_ += "null"; }
    void boolean(bool b) { value_start(); out_ += b ? "true" : "false"; }
    void number(std::int64_t n);
    void number(std::uint64_t n);
    void number(std::uint32_t n) { number(static_cast<std::uint64_t>(n)); }
    void number(std::int32_t n) { number(static_cast<std::int64_t>(n)); }
    void string(std::string_view text);
    void optional_string(const std::optional<std::string>& text) { text ? string(*text) : null(); }
    // Any value through the tree's own writer.
    void json(const Json& value);
    // An array of `items`, each written by `write(writer, item)`.
    template <class Items, class Write>
    void array(const Items& items, Write&& write) {
        begin_array();
        for (const auto& item : items) write(*this, item);
        end_array();
    }

    // Appended text that is already one JSON value.
    void raw(std::string_view json_value) { value_start(); out_ += json_value; }

    JsonText take() && { return JsonText{std::move(out_)}; }
    const std::string& text() const { return out_; }

private:
    void value_start() {
        if (after_key_) {
            after_key_ = false;
            return;
        }
        if (!first_.empty()) {
            if (!first_.back()) out_ += ',';
            first_.back() = false;
        }
    }
    void open(char c) {
        value_start();
        out_ += c;
        first_.push_back(true);
    }
    void close(char c) {
        first_.pop_back();
        out_ += c;
    }

    std::string out_;
    std::vector<bool> first_;
    bool after_key_ = false;
};

// A JSON string of `text` as the tree's dump writes it, appended to `out`.
void append_json_string(std::string& out, std::string_view text);

}  // namespace palvoria
