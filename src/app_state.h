#pragma once
// The one shared state, registered by the setup step and handed to every
// command task. Members are shared handles so tasks can keep what they need
// beyond a lock.

#include <memory>
#include <mutex>
#include <optional>

#include "core/poison.h"

namespace palvoria {

class Database;     // src/db/database.h
class SecretStore;  // src/secrets/secret_store.h
struct ServerSession;  // src/api/server_session.h
struct NasSession;     // src/api/nas_session.h
struct ClientOptions;  // src/api/client.h

// A session slot: held only to read, fill, replace or empty it (connect holds
// it for its whole run, so server commands wait behind a connect).
template <class T>
struct SessionSlot {
    std::mutex mutex;
    std::optional<T> value;
};

struct AppState {
    std::shared_ptr<PoisonableMutex<Database>> db;
    std::shared_ptr<SecretStore> secrets;
    std::shared_ptr<SessionSlot<ServerSession>> server_session;
    std::shared_ptr<SessionSlot<NasSession>> nas_session;
    // Try-locked by a bulk run and held for its whole run.
    std::shared_ptr<std::mutex> bulk_gate;
    // The settings of the clients the connect flow makes. The setup step
    // leaves it empty (the product's defaults: the built-in root
    // certificates); tests put their fake server's certificate here.
    std::shared_ptr<const ClientOptions> client_options;
};

}  // namespace palvoria
