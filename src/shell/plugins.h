#pragma once
// The shell's plugins: app (version, name, identifier), resources (close),
// dialog (native open and save), process (restart). The updater plugin lives
// with the updater; it registers through the same Plugin shape.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "shell/shell.h"

namespace palvoria {

// Handles of native objects the page refers to by number (an update found,
// downloaded bytes). `plugin:resources|close` drops one.
class ResourceTable {
public:
    std::uint32_t add(std::shared_ptr<void> resource);
    template <class T>
    std::shared_ptr<T> get(std::uint32_t rid) const {
        std::lock_guard lock(mutex_);
        auto it = items_.find(rid);
        return it == items_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
    }
    bool close(std::uint32_t rid);

private:
    mutable std::mutex mutex_;
    std::uint32_t next_ = 1;
    std::unordered_map<std::uint32_t, std::shared_ptr<void>> items_;
};

ResourceTable& resources();

// Remembers the running executable's path; call once at start, before any
// update can replace the file (after that /proc/self/exe names a deleted inode).
void capture_executable_path();
const std::string& executable_path();

Plugin app_plugin(const AppContext& context);
Plugin resources_plugin();
Plugin dialog_plugin();
Plugin process_plugin();

}  // namespace palvoria
