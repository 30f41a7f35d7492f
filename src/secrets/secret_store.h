#pragma once
// Secrets (server tokens, the NAS password) live in the desktop's Secret
// Service, never in the database. Every call may block on D-Bus or an unlock
// prompt: call it on the blocking pool only.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "core/uuid.h"

namespace palvoria {

class SecretStore {
public:
    virtual ~SecretStore() = default;
    // Stores or replaces the secret of `key`; afterwards exactly one item holds it.
    virtual Result<void> set(const Uuid& key, std::string_view secret) = 0;
    // The stored secret; none when nothing is stored under `key` (not an error).
    virtual Result<std::optional<std::string>> get(const Uuid& key) = 0;
    // Deletes the secret of `key`; succeeds when there is none.
    virtual Result<void> remove(const Uuid& key) = 0;
};

// On the freedesktop Secret Service (libsecret), service = the application
// identifier, username = the key's lower-case text, target = "default".
class SecretServiceStore final : public SecretStore {
public:
    Result<void> set(const Uuid& key, std::string_view secret) override;
    Result<std::optional<std::string>> get(const Uuid& key) override;
    Result<void> remove(const Uuid& key) override;
};

// In memory, for tests of the areas that use a SecretStore.
class MemorySecretStore final : public SecretStore {
public:
    Result<void> set(const Uuid& key, std::string_view secret) override;
    Result<std::optional<std::string>> get(const Uuid& key) override;
    Result<void> remove(const Uuid& key) override;

    // Makes every later call fail with this Keyring text (none: work again).
    void fail_with(std::optional<std::string> keyring_text);
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> secrets_;
    std::optional<std::string> failure_;
};

// Texts of the label and the `application` attribute of stored items.
inline constexpr std::string_view kSecretTarget = "default";
inline constexpr std::string_view kSecretClientName = "palvoria-admin secret store";

}  // namespace palvoria
