/*
 * Result<T> holds either a T or an AppError in a variant, and converts implicitly from both so a
 * function can return either directly. Result<void> keeps only an optional error. PALVORIA_TRY and
 * PALVORIA_CHECK return the error early from the enclosing function, which must return something
 * an AppError converts to.
 */
#pragma once
// Result<T>: a value or an AppError. g++ 12 has no std::expected.

#include <type_traits>
#include <utility>
#include <variant>

#include "core/error.h"

namespace palvoria {

template <class T>
class [[nodiscard]] Result {
    // Result<AppError> would make the value and error constructors ambiguous.
    static_assert(!std::is_same_v<std::decay_t<T>, AppError>);

public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
    Result(AppError error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT
    // Converts anything T can be built from, such as a string literal for Result<std::string>; T,
    // AppError and Result itself are excluded so the other constructors and the copy are chosen
    // for them.
    template <class U, class = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                                !std::is_same_v<std::decay_t<U>, T> &&
                                                !std::is_same_v<std::decay_t<U>, AppError> &&
                                                !std::is_same_v<std::decay_t<U>, Result>>>
    Result(U&& value) : v_(std::in_place_index<0>, T(std::forward<U>(value))) {}  // NOLINT

    bool ok() const noexcept { return v_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    // std::get throws std::bad_variant_access on an error result, so check ok() first.
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    // The rvalue form moves the value out, as PALVORIA_TRY does.
    T&& value() && { return std::get<0>(std::move(v_)); }
    T* operator->() { return &std::get<0>(v_); }
    const T* operator->() const { return &std::get<0>(v_); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    // Valid only on an error result; on a success std::get throws.
    const AppError& error() const& { return std::get<1>(v_); }
    AppError&& error() && { return std::get<1>(std::move(v_)); }

private:
    std::variant<T, AppError> v_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(AppError error) : error_(std::move(error)) {}  // NOLINT: implicit by design

    bool ok() const noexcept { return !error_.has_value(); }
    explicit operator bool() const noexcept { return ok(); }
    void value() const {}

    // Dereferences the optional, so call it only when ok() is false.
    const AppError& error() const& { return *error_; }
    AppError&& error() && { return std::move(*error_); }

private:
    std::optional<AppError> error_;
};

// The success value for functions returning Result<void>.
inline Result<void> ok() { return {}; }

}  // namespace palvoria

// Two levels so that __LINE__ expands before pasting, giving each PALVORIA_TRY its own variable
// name.
#define PALVORIA_CONCAT_IMPL(a, b) a##b
#define PALVORIA_CONCAT(a, b) PALVORIA_CONCAT_IMPL(a, b)

// PALVORIA_TRY(auto x, expr): returns the error of `expr` from the enclosing
// function, else declares x with its value.
#define PALVORIA_TRY(decl, expr)                                        \
    auto PALVORIA_CONCAT(try_result_, __LINE__) = (expr);               \
    if (!PALVORIA_CONCAT(try_result_, __LINE__))                        \
        return std::move(PALVORIA_CONCAT(try_result_, __LINE__)).error(); \
    decl = std::move(PALVORIA_CONCAT(try_result_, __LINE__)).value()

// PALVORIA_CHECK(expr): returns the error of a Result<void>-like expression.
#define PALVORIA_CHECK(expr)                                            \
    do {                                                                \
        auto try_check_result_ = (expr);                                \
        if (!try_check_result_) return std::move(try_check_result_).error(); \
    } while (0)
