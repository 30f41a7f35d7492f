/*
 * Keeps secrets in a map keyed by the UUID text, all under one mutex. Once fail_with gets a text,
 * every later set, get and remove returns Keyring with that text, until fail_with is called again
 * with no text.
 */
#include "secrets/secret_store.h"

namespace palvoria {

Result<void> MemorySecretStore::set(const Uuid& key, std::string_view secret) {
    std::lock_guard lock(mutex_);
    if (failure_) return AppError::Keyring(*failure_);
    secrets_[key.to_string()] = std::string(secret);
    return ok();
}

Result<std::optional<std::string>> MemorySecretStore::get(const Uuid& key) {
    std::lock_guard lock(mutex_);
    if (failure_) return AppError::Keyring(*failure_);
    auto it = secrets_.find(key.to_string());
    if (it == secrets_.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
}

Result<void> MemorySecretStore::remove(const Uuid& key) {
    std::lock_guard lock(mutex_);
    if (failure_) return AppError::Keyring(*failure_);
    secrets_.erase(key.to_string());
    return ok();
}

void MemorySecretStore::fail_with(std::optional<std::string> keyring_text) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(keyring_text);
}

std::size_t MemorySecretStore::size() const {
    std::lock_guard lock(mutex_);
    return secrets_.size();
}

}  // namespace palvoria
