#pragma once
// The shell's plugins: app (version, name, identifier), resources (close),
// dialog (native open and save), process (restart). The updater plugin lives
// with the updater; it registers through the same Plugin shape.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "shell/shell.h"

namespace palvoria {

// Handles of native objects the page refers to by number (an update found,
// downloaded bytes). `plugin:resources|close` drops one. Each entry remembers
// the type it was added as; `get` hands it out only as that type, so a number
// the page made up or mixed up never yields an object of another type.
class ResourceTable {
public:
    template <class T>
    std::uint32_t add(std::shared_ptr<T> resource) {
        return add_typed(std::static_pointer_cast<void>(std::move(resource)), typeid(T));
    }
    // Null when `rid` is unknown or was added as another type than T.
    template <class T>
    std::shared_ptr<T> get(std::uint32_t rid) const {
        std::lock_guard lock(mutex_);
        auto it = items_.find(rid);
        if (it == items_.end() || it->second.type != std::type_index(typeid(T))) return nullptr;
        return std::static_pointer_cast<T>(it->second.object);
    }
    bool close(std::uint32_t rid);

private:
    struct Entry {
        std::shared_ptr<void> object;
        std::type_index type;
    };
    std::uint32_t add_typed(std::shared_ptr<void> resource, std::type_index type);

    mutable std::mutex mutex_;
    std::uint32_t next_ = 1;
    std::unordered_map<std::uint32_t, Entry> items_;
};

ResourceTable& resources();

// Remembers the running executable's path; call once at start, before any
// update can replace the file (after that /proc/self/exe names a deleted inode).
// Also remembers the arguments, so a restart runs the program as it was started.
void capture_executable_path();
const std::string& executable_path();
const std::vector<std::string>& executable_arguments();

Plugin app_plugin(const AppContext& context);
Plugin resources_plugin();
// Native open and save dialogs. Every path a dialog returns is recorded in
// path_grants() (open: read, save: write) before the page gets it. With an
// answerer (the end-to-end program), it answers instead of the GTK dialog.
Plugin dialog_plugin(DialogAnswerer answerer = {});
Plugin process_plugin();

}  // namespace palvoria
