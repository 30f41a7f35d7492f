/*
 * Converts between RFC 3339 text and Timestamp, which is a count of UTC seconds since 1970 plus
 * nanoseconds, and reads and writes such times in JSON. Parsing goes through parse_impl.
 * parse_common_form reads the usual fixed-width shape by byte position. Anything it turns down
 * goes to detail::parse_general, a Scanner-driven reader whose strict flag picks between the exact
 * form this program writes and the looser form servers send; it also names the TimeParseError.
 * days_from_civil and civil_from_days map dates to day counts and back for both directions. A leap
 * second is read as second 59 with nanos of a second or more, and format_rfc3339_into writes it
 * back as second 60.
 */
#include "api/server_time.h"

#include <fmt/format.h>

#include "api/text.h"

namespace palvoria {
namespace {

using E = TimeParseError;

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so the leap day falls last and a January or February date
    // belongs to the year before. Worked example for 1970-01-01: y becomes 1969, era 4, yoe 369,
    // doy 306 and doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    // The division is floored for negative years so that yoe stays in 0..399; one 400-year era
    // holds 146097 days.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
    std::int64_t year;
    unsigned month, day;
};

// This is the inverse of days_from_civil. Worked example for z = 0: z becomes 719468, era 4, doe
// 135080, yoe 369, doy 306 and mp 10. That gives month 1 and day 1, and the year is 1969 + 1 =
// 1970, because January belongs to the next March-based year.
Civil civil_from_days(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {y + (m <= 2), m, d};
}

bool is_leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Precondition: m is 1..12. Both parsers check the month range before calling this.
unsigned days_in_month(std::int64_t y, unsigned m) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

// The largest year this reader accepts (as chrono does).
constexpr std::int64_t kMaxYear = 262143;

// A cursor over the unread text. Each reader method either consumes its token and returns nothing,
// or returns an error and leaves the text where it was. skip_space drops leading Unicode white
// space only when not strict.
class Scanner {
public:
    Scanner(std::string_view s, bool strict) : s_(s), strict_(strict) {}

    std::string_view rest() const { return s_; }

    void skip_space() {
        if (!strict_) s_ = trim_unicode_start(s_);
    }

    // 1..max_digits digits (exactly max_digits when strict).
    std::optional<E> number(std::size_t max_digits, std::int64_t& out) {
        if (s_.empty()) return E::TooShort;
        if (s_[0] < '0' || s_[0] > '9') return E::Invalid;
        std::size_t n = 0;
        std::int64_t v = 0;
        while (n < s_.size() && n < max_digits && s_[n] >= '0' && s_[n] <= '9') {
            // Stops before v * 10 + 9 could pass INT64_MAX. Only the relaxed signed year, which
            // allows up to 19 digits, can get this far.
            if (v > (INT64_MAX - 9) / 10) return E::OutOfRange;
            v = v * 10 + (s_[n] - '0');
            ++n;
        }
        // Strict needs every digit. With max_digits 2, "5-" is Invalid because a non-digit
        // follows, while "5" at the end of the text is TooShort.
        if (strict_ && n != max_digits) return n < s_.size() ? E::Invalid : E::TooShort;
        s_.remove_prefix(n);
        out = v;
        return std::nullopt;
    }

    // min_digits..max_digits digits, in either mode.
    std::optional<E> number_between(std::size_t min_digits, std::size_t max_digits, std::int64_t& out) {
        // Counts the digits first and then converts them. Callers ask for at most six digits, so
        // the value stays small.
        std::size_t n = 0;
        while (n < s_.size() && n < max_digits && s_[n] >= '0' && s_[n] <= '9') ++n;
        if (n < min_digits) return n < s_.size() ? E::Invalid : E::TooShort;
        std::int64_t v = 0;
        for (std::size_t i = 0; i < n; ++i) v = v * 10 + (s_[i] - '0');
        s_.remove_prefix(n);
        out = v;
        return std::nullopt;
    }

    std::optional<E> literal(char c) {
        if (s_.empty()) return E::TooShort;
        if (s_[0] != c) return E::Invalid;
        s_.remove_prefix(1);
        return std::nullopt;
    }

    bool starts_with(std::string_view p) const { return s_.substr(0, p.size()) == p; }
    void advance(std::size_t n) { s_.remove_prefix(n); }
    bool empty() const { return s_.empty(); }
    char front() const { return s_.front(); }

private:
    std::string_view s_;
    bool strict_;
};

// "YYYY-MM-DDTHH:MM:SS", a fraction or none, then "Z" or "±HH:MM": the form
// nearly every server time has, read in one go (a listing holds thousands).
// Nothing when the text has another form or a part is out of range: the
// general reader decides then, and words the error.
std::optional<Timestamp> parse_common_form(std::string_view s) {
    const auto digit = [&](std::size_t i) { return s[i] >= '0' && s[i] <= '9'; };
    const auto two = [&](std::size_t i) { return (s[i] - '0') * 10 + (s[i + 1] - '0'); };
    // Twenty bytes is the date-time's nineteen plus at least a one-byte "Z". Shorter text goes to
    // the general reader, which words the error.
    if (s.size() < 20) return std::nullopt;
    // The layout is fixed, so only an unsigned four-digit year fits here; signed years always take
    // the general path.
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18})
        if (!digit(i)) return std::nullopt;
    if (s[4] != '-' || s[7] != '-' || s[13] != ':' || s[16] != ':') return std::nullopt;
    if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return std::nullopt;
    const std::int64_t year = two(0) * 100 + two(2);
    const int month = two(5), day = two(8), hour = two(11), minute = two(14), second = two(17);
    // Second 60 is turned down here, so a leap second always goes to the general reader.
    if (month < 1 || month > 12 || day < 1 || static_cast<unsigned>(day) > days_in_month(year, month) || hour > 23 ||
        minute > 59 || second > 59)
        return std::nullopt;
    std::size_t i = 19;
    std::int64_t nanos = 0;
    if (s[i] == '.') {
        ++i;
        if (i == s.size() || !digit(i)) return std::nullopt;
        // Each digit is worth a tenth of the one before, starting at 100 ms. Past the ninth digit
        // scale is 0, so further digits add nothing. For example, ".25" gives 250000000.
        for (std::int64_t scale = 100000000; i < s.size() && digit(i); ++i, scale /= 10) nanos += (s[i] - '0') * scale;
    }
    std::int64_t offset = 0;
    // UTC needs "Z" or "z" as the very last byte. Otherwise exactly six bytes of "±HH:MM" must end
    // the text, with minutes below 60 and the whole offset below one day.
    const bool utc = i + 1 == s.size() && (s[i] == 'Z' || s[i] == 'z');
    if (!utc) {
        if (i + 6 != s.size() || (s[i] != '+' && s[i] != '-') || !digit(i + 1) || !digit(i + 2) || s[i + 3] != ':' ||
            s[i + 4] < '0' || s[i + 4] > '5' || !digit(i + 5))
            return std::nullopt;
        offset = two(i + 1) * 3600 + two(i + 4) * 60;
        if (offset >= 86400) return std::nullopt;
        if (s[i] == '-') offset = -offset;
    }
    const std::int64_t days = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    // Local time minus offset gives UTC. For example, 08:00:00+02:00 subtracts 7200 and becomes
    // 06:00:00Z.
    return Timestamp{days * 86400 + hour * 3600 + minute * 60 + second - offset, static_cast<std::uint32_t>(nanos)};
}

// Both modes try the fixed-position reader first and fall back only when it yields nothing, so
// every error is worded by parse_general.
TimeParse parse_impl(std::string_view text, bool strict) {
    if (auto common = parse_common_form(text)) return *common;
    return detail::parse_general(text, strict);
}

}  // namespace

namespace detail {

// Reads the date, separator, time, fraction and offset in that order and returns the first error
// it meets. The trailing-input check comes before the offset size and day-of-month checks, so
// "2023-02-30T00:00:00Zx" is TooLong rather than Impossible.
TimeParse parse_general(std::string_view text, bool strict) {
    Scanner sc(text, strict);
    std::int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::int64_t nanos = 0;

// Returns the Scanner's error from parse_general at once. The macro is undefined again once the
// offset has been read.
#define PALVORIA_STEP(expr)            \
    do {                               \
        if (auto e_ = (expr)) return *e_; \
    } while (0)

    // Date.
    sc.skip_space();
    // A signed year is allowed in both modes. Strict reads exactly the sign plus four to six
    // digits that the formatter writes.
    if (sc.starts_with("-") || sc.starts_with("+")) {
        bool negative = sc.front() == '-';
        sc.advance(1);
        // Strict: how format_rfc3339 writes a year outside 0000-9999 (a sign
        // and four to six digits), so that whatever it writes reads back.
        if (strict)
            PALVORIA_STEP(sc.number_between(4, 6, year));
        else
            PALVORIA_STEP(sc.number(19, year));
        if (negative) year = -year;
    } else {
        PALVORIA_STEP(sc.number(4, year));
    }
    // A year beyond ±262143 is OutOfRange even when it parsed as a number.
    if (year > kMaxYear || year < -kMaxYear) return E::OutOfRange;
    sc.skip_space();
    PALVORIA_STEP(sc.literal('-'));
    sc.skip_space();
    PALVORIA_STEP(sc.number(2, month));
    if (month < 1 || month > 12) return E::OutOfRange;
    sc.skip_space();
    PALVORIA_STEP(sc.literal('-'));
    sc.skip_space();
    PALVORIA_STEP(sc.number(2, day));
    // Only 1..31 is checked here. A day such as February 30 passes until the Impossible check at
    // the end.
    if (day < 1 || day > 31) return E::OutOfRange;

    // Separator.
    if (sc.empty()) return E::TooShort;
    // The separator is exactly one byte in both modes; white space around it is skipped only by
    // the skip_space calls on either side.
    if (sc.front() != 'T' && sc.front() != 't' && sc.front() != ' ') return E::Invalid;
    sc.advance(1);

    // Time.
    sc.skip_space();
    PALVORIA_STEP(sc.number(2, hour));
    if (hour > 23) return E::OutOfRange;
    sc.skip_space();
    PALVORIA_STEP(sc.literal(':'));
    sc.skip_space();
    PALVORIA_STEP(sc.number(2, minute));
    if (minute > 59) return E::OutOfRange;
    sc.skip_space();
    PALVORIA_STEP(sc.literal(':'));
    sc.skip_space();
    PALVORIA_STEP(sc.number(2, second));
    // 60 is allowed as a leap second and is folded into 59 with an extra second of nanos further
    // down.
    if (second > 60) return E::OutOfRange;
    // Fraction digits are not limited in either mode; those past the ninth add nothing.
    if (sc.starts_with(".")) {
        sc.advance(1);
        if (sc.empty()) return E::TooShort;
        if (sc.front() < '0' || sc.front() > '9') return E::Invalid;
        std::int64_t scale = 100000000;
        while (!sc.empty() && sc.front() >= '0' && sc.front() <= '9') {
            nanos += (sc.front() - '0') * scale;
            scale /= 10;
            sc.advance(1);
        }
    }
    sc.skip_space();

    // Offset.
    std::int64_t offset = 0;
    std::string_view r = sc.rest();
    auto upper = [](char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); };
    // Relaxed mode accepts "UTC" in any case. Both modes take "Z" or "z", and anything else must
    // be a signed offset.
    if (!strict && r.size() >= 3 && upper(r[0]) == 'U' && upper(r[1]) == 'T' && upper(r[2]) == 'C') {
        sc.advance(3);
    } else if (!r.empty() && (r[0] == 'Z' || r[0] == 'z')) {
        sc.advance(1);
    } else {
        bool negative;
        if (r.empty()) return E::TooShort;
        if (r[0] == '+') {
            negative = false;
            sc.advance(1);
        } else if (r[0] == '-') {
            negative = true;
            sc.advance(1);
        } else if (!strict && r.substr(0, 3) == "\u2212") {
            negative = true;
            sc.advance(3);
        } else {
            return E::Invalid;
        }
        r = sc.rest();
        // Offset hours are always exactly two digits in either mode. Their size is checked only
        // through the whole offset further down.
        if (r.size() < 2) return E::TooShort;
        if (r[0] < '0' || r[0] > '9' || r[1] < '0' || r[1] > '9') return E::Invalid;
        std::int64_t oh = (r[0] - '0') * 10 + (r[1] - '0');
        sc.advance(2);
        if (strict) {
            PALVORIA_STEP(sc.literal(':'));
        } else {
            // A colon or white space may separate hours and minutes.
            std::string_view t = sc.rest();
            // Skips any run of colons and Unicode white space, including an empty one, so "+0530",
            // "+05:30" and "+05 : 30" all reach the minutes.
            while (!t.empty()) {
                if (t[0] == ':') {
                    t.remove_prefix(1);
                    continue;
                }
                auto trimmed = trim_unicode_start(t);
                if (trimmed.size() == t.size()) break;
                t = trimmed;
            }
            // Moves the scanner forward by the bytes the loop dropped.
            sc.advance(sc.rest().size() - t.size());
        }
        r = sc.rest();
        if (r.size() < 2) return E::TooShort;
        // A minute of 60..99 is a range error rather than an invalid character.
        if (r[0] >= '6' && r[0] <= '9' && r[1] >= '0' && r[1] <= '9') return E::OutOfRange;
        if (r[0] < '0' || r[0] > '5' || r[1] < '0' || r[1] > '9') return E::Invalid;
        std::int64_t om = (r[0] - '0') * 10 + (r[1] - '0');
        sc.advance(2);
        offset = (oh * 3600 + om * 60) * (negative ? -1 : 1);
    }
#undef PALVORIA_STEP

    // Strict mode allows nothing after the offset; relaxed mode allows trailing white space.
    if (!(strict ? sc.rest() : trim_unicode_start(sc.rest())).empty()) return E::TooLong;
    // Offset hours of 24 or more make the offset a full day or longer; for example, +24:00 is
    // 86400 and OutOfRange.
    if (offset <= -86400 || offset >= 86400) return E::OutOfRange;
    // Leap years are checked here: 2023-02-29 is Impossible and 2024-02-29 is accepted.
    if (static_cast<unsigned>(day) > days_in_month(year, static_cast<unsigned>(month)))
        return E::Impossible;

    // Keeps the Timestamp rule for leap seconds: a second of 60 becomes 59 with nanos raised by
    // one second, so nanos stays within 0..1999999999.
    if (second == 60) {
        second = 59;
        nanos += 1000000000;
    }
    std::int64_t days = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    Timestamp t;
    // Local time minus the offset gives seconds in UTC.
    t.seconds = days * 86400 + hour * 3600 + minute * 60 + second - offset;
    t.nanos = static_cast<std::uint32_t>(nanos);
    return t;
}

}  // namespace detail

Timestamp Timestamp::from_system(std::chrono::system_clock::time_point tp) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(tp.time_since_epoch()).count();
    // Integer division truncates toward zero, so a negative remainder is moved into range. For
    // example, -1 ns becomes second -1 with 999999999 ns.
    std::int64_t s = ns / 1000000000;
    std::int64_t rem = ns % 1000000000;
    if (rem < 0) {
        rem += 1000000000;
        --s;
    }
    return Timestamp{s, static_cast<std::uint32_t>(rem)};
}

Timestamp Timestamp::now() { return from_system(std::chrono::system_clock::now()); }

std::string_view time_parse_error_text(TimeParseError e) noexcept {
    switch (e) {
        case E::OutOfRange: return "input is out of range";
        case E::Impossible: return "no possible date and time matching input";
        case E::NotEnough: return "input is not enough for unique date and time";
        case E::Invalid: return "input contains invalid characters";
        case E::TooShort: return "premature end of input";
        case E::TooLong: return "trailing input";
        case E::BadFormat: return "bad or unsupported format string";
    }
    // Reached only for a value outside the listed enumerators.
    return "bad or unsupported format string";
}

TimeParse parse_rfc3339_relaxed(std::string_view text) { return parse_impl(text, false); }
TimeParse parse_rfc3339(std::string_view text) { return parse_impl(text, true); }

// Surrounding Unicode white space is trimmed first. A blank string counts as none, just like null,
// and a parse error is passed to v.fail with its worded text.
std::optional<Timestamp> read_server_time(const json_read::Value& v) {
    if (v.is_null()) return std::nullopt;
    std::string_view text = trim_unicode(v.as_string_view());
    if (text.empty()) return std::nullopt;
    auto parsed = parse_rfc3339_relaxed(text);
    if (auto* e = std::get_if<TimeParseError>(&parsed)) v.fail(std::string(time_parse_error_text(*e)));
    return std::get<Timestamp>(parsed);
}

json_read::DecodeResult<std::optional<Timestamp>> parse_server_time(const Json& value) {
    return json_read::decode_json(value, read_server_time);
}

// An absent key is none, the same as null or a blank string.
std::optional<Timestamp> server_time_field(json_read::Record& record, std::string_view key) {
    auto v = record.get(key);
    if (!v) return std::nullopt;
    return read_server_time(*v);
}

namespace {

// The text of format_rfc3339 in `buffer`, without a string of its own:
// thousands of these go into one big reply. Returns its length.
constexpr std::size_t kRfc3339Buffer = 64;
// Splits the seconds into a day and a second of the day with floor division. For example, seconds
// -1 gives day -1 and 86399, written as 1969-12-31T23:59:59.
std::size_t format_rfc3339_into(const Timestamp& t, char (&buffer)[kRfc3339Buffer]) {
    std::int64_t days = t.seconds / 86400;
    std::int64_t secs = t.seconds % 86400;
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    Civil c = civil_from_days(days);
    std::uint32_t nanos = t.nanos;
    std::int64_t second = secs % 60;
    // Nanos of one second or more mark a leap second. It is printed as second 60, with the
    // remainder as the fraction.
    if (nanos >= 1000000000) {  // leap second
        nanos -= 1000000000;
        second += 1;
    }
    char* p = buffer;
    // Writes the value in decimal, left-padded with zeros to width. The reversed array holds 20
    // digits, enough for any uint64.
    auto digits = [&p](std::uint64_t value, int width) {
        char reversed[20];
        int n = 0;
        do {
            reversed[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        for (int pad = n; pad < width; ++pad) *p++ = '0';
        while (n > 0) *p++ = reversed[--n];
    };
    // A year outside 0000..9999 gets a sign and at least four digits, such as "-0001" or "+10000",
    // which is the shape strict parse_general reads back.
    if (c.year >= 0 && c.year <= 9999)
        digits(static_cast<std::uint64_t>(c.year), 4);
    else
        p = fmt::format_to(p, "{:+05}", c.year);
    *p++ = '-';
    digits(static_cast<std::uint64_t>(c.month), 2);
    *p++ = '-';
    digits(static_cast<std::uint64_t>(c.day), 2);
    *p++ = 'T';
    digits(static_cast<std::uint64_t>(secs / 3600), 2);
    *p++ = ':';
    digits(static_cast<std::uint64_t>((secs / 60) % 60), 2);
    *p++ = ':';
    digits(static_cast<std::uint64_t>(second), 2);
    // The fraction uses the fewest of 3, 6 or 9 digits that is exact. For example, 250000000 ns
    // gives ".250", 1000 ns gives ".000001" and 1500 ns gives ".000001500".
    if (nanos != 0) {
        *p++ = '.';
        if (nanos % 1000000 == 0)
            digits(nanos / 1000000, 3);
        else if (nanos % 1000 == 0)
            digits(nanos / 1000, 6);
        else
            digits(nanos, 9);
    }
    // The offset is always "+00:00" because a Timestamp is already UTC.
    for (char ch : std::string_view("+00:00")) *p++ = ch;
    return static_cast<std::size_t>(p - buffer);
}

}  // namespace

std::string format_rfc3339(const Timestamp& t) {
    char buffer[kRfc3339Buffer];
    return std::string(buffer, format_rfc3339_into(t, buffer));
}

Json rfc3339_or_null(const std::optional<Timestamp>& t) {
    return t ? Json(format_rfc3339(*t)) : Json(nullptr);
}

void write_rfc3339_or_null(JsonWriter& out, const std::optional<Timestamp>& t) {
    if (!t) {
        out.null();
        return;
    }
    // Hands the JsonWriter the stack buffer's text directly, with no std::string built for each
    // time.
    char buffer[kRfc3339Buffer];
    out.string(std::string_view(buffer, format_rfc3339_into(*t, buffer)));
}

}  // namespace palvoria
