/*
 * Stores each secret as one libsecret item in the default collection, found by service, username
 * (the key's UUID text) and target. Entry holds those attribute strings and builds the lookup
 * table. set writes with the application attribute included, while get and remove search without
 * it and require exactly one match. GLib objects are owned by unique_ptr deleters, and
 * keyring_error turns GLib failures into Keyring errors with a structured diagnostic.
 */
#include <libsecret/secret.h>

#include <memory>
#include <vector>

#include <fmt/format.h>

#include "core/identity.h"
#include "core/utf8.h"
#include "secrets/secret_store.h"

namespace palvoria {
namespace {

// These deleters release each GLib object when its owning pointer goes out of scope, including on
// early returns.
struct ErrorFree {
    void operator()(GError* e) const noexcept { g_error_free(e); }
};
struct TableUnref {
    void operator()(GHashTable* t) const noexcept { g_hash_table_unref(t); }
};
struct ValueUnref {
    void operator()(SecretValue* v) const noexcept { secret_value_unref(v); }
};
struct ItemListFree {
    void operator()(GList* l) const noexcept { g_list_free_full(l, g_object_unref); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
using TablePtr = std::unique_ptr<GHashTable, TableUnref>;
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;
using ItemList = std::unique_ptr<GList, ItemListFree>;

// Looked up by service, username and target; `application` only describes.
const SecretSchema* schema() {
    // SECRET_SCHEMA_DONT_MATCH_NAME lets searches match items by attributes alone, whatever schema
    // name they were stored under. The schema is created once and kept for the life of the
    // process.
    static const SecretSchema* s = secret_schema_new(
        "org.freedesktop.Secret.Generic", SECRET_SCHEMA_DONT_MATCH_NAME,
        "service", SECRET_SCHEMA_ATTRIBUTE_STRING, "username", SECRET_SCHEMA_ATTRIBUTE_STRING,
        "target", SECRET_SCHEMA_ATTRIBUTE_STRING, "application", SECRET_SCHEMA_ATTRIBUTE_STRING,
        nullptr);
    return s;
}

struct Entry {
    std::string service{kAppIdentifier};
    std::string user;
    std::string target{kSecretTarget};
    std::string application{kSecretClientName};

    explicit Entry(const Uuid& key) : user(key.to_string()) {}

    // The table views into this entry's strings: keep the entry alive.
    TablePtr attributes(bool with_application) const {
        // The table has no destroy functions, so it neither copies nor frees the keys and values
        // it points to.
        TablePtr t(g_hash_table_new(g_str_hash, g_str_equal));
        g_hash_table_insert(t.get(), const_cast<char*>("service"), const_cast<char*>(service.c_str()));
        g_hash_table_insert(t.get(), const_cast<char*>("username"), const_cast<char*>(user.c_str()));
        g_hash_table_insert(t.get(), const_cast<char*>("target"), const_cast<char*>(target.c_str()));
        if (with_application) {
            g_hash_table_insert(t.get(), const_cast<char*>("application"),
                                const_cast<char*>(application.c_str()));
        }
        return t;
    }

    std::string label() const {
        return fmt::format("{}@{}:{} ({} {})", user, service, target, kSecretClientName, kVersion);
    }
};

AppError keyring_error(std::string text, ErrorObjectPtr source = nullptr) {
    return AppError::Keyring(make_error_object(std::move(text), std::move(source)));
}

AppError keyring_error(const GError* e) {
    // A null error or message gives "unknown error", and the text is made valid UTF-8 before use.
    std::string message = e && e->message ? to_valid_utf8(e->message) : std::string("unknown error");
    auto source = make_error_object(
        message, nullptr,
        fmt::format("GError {{ domain: {}, code: {}, message: \"{}\" }}",
                    e ? g_quark_to_string(e->domain) : "none", e ? e->code : 0, message));
    // An access denial or a locked item is reported as a refusal, and every other error as a
    // storage failure.
    bool refused = e && ((e->domain == G_DBUS_ERROR && e->code == G_DBUS_ERROR_ACCESS_DENIED) ||
                         (e->domain == SECRET_ERROR && e->code == SECRET_ERROR_IS_LOCKED));
    if (refused) return keyring_error("Couldn't access platform secure storage: " + message, source);
    return keyring_error("Platform secure storage failure: " + message, source);
}

Result<ItemList> search(const Entry& entry, int flags) {
    // The application attribute is left out, so items match whichever client stored them.
    auto attrs = entry.attributes(false);
    GError* raw_error = nullptr;
    ItemList items(secret_service_search_sync(nullptr, schema(), attrs.get(),
                                              static_cast<SecretSearchFlags>(flags), nullptr,
                                              &raw_error));
    ErrorPtr error(raw_error);
    if (error) return keyring_error(error.get());
    return items;
}

AppError ambiguous(GList* items) {
    std::vector<std::string> paths;
    // Each item's D-Bus object path is collected for the message, with "?" when none is known.
    for (GList* l = items; l; l = l->next) {
        const char* path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(l->data));
        paths.emplace_back(path ? path : "?");
    }
    return keyring_error(fmt::format("Entry is matched by {} credentials: [{}]", paths.size(),
                                     fmt::join(paths, ", ")));
}

}  // namespace

Result<void> SecretServiceStore::set(const Uuid& key, std::string_view secret) {
    Entry entry(key);
    auto attrs = entry.attributes(true);
    ValuePtr value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
    GError* raw_error = nullptr;
    // Either a false result or a set error fails, and keyring_error handles a null error as
    // "unknown error".
    gboolean stored = secret_password_storev_binary_sync(schema(), attrs.get(), SECRET_COLLECTION_DEFAULT,
                                                         entry.label().c_str(), value.get(), nullptr,
                                                         &raw_error);
    ErrorPtr error(raw_error);
    if (!stored || error) return keyring_error(error.get());
    return ok();
}

Result<std::optional<std::string>> SecretServiceStore::get(const Uuid& key) {
    Entry entry(key);
    PALVORIA_TRY(ItemList items,
                 search(entry, SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS));
    guint count = g_list_length(items.get());
    if (count == 0) return std::optional<std::string>();
    // More than one matching item is an error rather than a guess at which secret is meant.
    if (count > 1) return ambiguous(items.get());
    auto* item = SECRET_ITEM(items->data);
    ValuePtr value(secret_item_get_secret(item));
    // A null value means the secret was not loaded, which is treated as the item still being
    // locked.
    if (!value) {
        return keyring_error("Couldn't access platform secure storage: the item is still locked");
    }
    gsize length = 0;
    const gchar* data = secret_value_get(value.get(), &length);
    std::string text(data ? data : "", data ? length : 0);
    // Secrets are handed out as text, so non-UTF-8 bytes are refused.
    if (!is_valid_utf8(text)) return keyring_error("Data is not UTF-8 encoded");
    return std::optional<std::string>(std::move(text));
}

Result<void> SecretServiceStore::remove(const Uuid& key) {
    Entry entry(key);
    PALVORIA_TRY(ItemList items, search(entry, SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK));
    guint count = g_list_length(items.get());
    // Having nothing to delete counts as success, so removing twice does no harm.
    if (count == 0) return ok();
    if (count > 1) return ambiguous(items.get());
    GError* raw_error = nullptr;
    gboolean deleted = secret_item_delete_sync(SECRET_ITEM(items->data), nullptr, &raw_error);
    ErrorPtr error(raw_error);
    if (!deleted || error) return keyring_error(error.get());
    return ok();
}

}  // namespace palvoria
