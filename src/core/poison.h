#pragma once
// A blocking lock with a poison mark: a guard destroyed while an exception
// unwinds marks the lock poisoned for good, and every later lock() reports the
// poison (still handing over the lock) until the program restarts.

#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "core/result.h"

namespace palvoria {

inline constexpr std::string_view kPoisonText = "poisoned lock: another task failed inside";

template <class T>
class PoisonableMutex {
public:
    template <class... Args>
    explicit PoisonableMutex(Args&&... args) : value_(std::forward<Args>(args)...) {}
    PoisonableMutex(const PoisonableMutex&) = delete;
    PoisonableMutex& operator=(const PoisonableMutex&) = delete;

    class Guard {
    public:
        Guard(Guard&& o) noexcept : m_(std::exchange(o.m_, nullptr)), exceptions_(o.exceptions_) {}
        Guard& operator=(Guard&&) = delete;
        Guard(const Guard&) = delete;
        ~Guard() {
            if (!m_) return;
            if (std::uncaught_exceptions() > exceptions_) m_->poisoned_.store(true);
            m_->mutex_.unlock();
        }
        T& operator*() const { return m_->value_; }
        T* operator->() const { return &m_->value_; }

    private:
        friend class PoisonableMutex;
        explicit Guard(PoisonableMutex* m) : m_(m), exceptions_(std::uncaught_exceptions()) {}
        PoisonableMutex* m_;
        int exceptions_;
    };

    // The report that the lock is poisoned; it holds the lock until dropped.
    struct Poison {
        Guard guard;
        std::string_view text() const { return kPoisonText; }
    };

    // Either the guard, or the poison report (which also holds the lock).
    std::variant<Guard, Poison> lock() {
        mutex_.lock();
        Guard g(this);
        if (poisoned_.load()) return Poison{std::move(g)};
        return g;
    }

    // The common use: the guard, or Other with the poison text (lock released).
    Result<Guard> lock_or_error() {
        auto r = lock();
        if (auto* g = std::get_if<Guard>(&r)) return std::move(*g);
        return AppError::Other(std::string(kPoisonText));
    }

    bool is_poisoned() const { return poisoned_.load(); }

private:
    std::mutex mutex_;
    std::atomic<bool> poisoned_{false};
    T value_;
};

}  // namespace palvoria
