#pragma once
// Local paths the administrator chose in a native dialog of this run. Commands
// that read or write a local file take their path from the page, and a script
// in the page must not be able to name any file of the user: a path is usable
// only when an open dialog (for reading) or a save dialog (for writing)
// returned it. The dialog plugin records the grants; nothing else in the
// program adds any (tests do, directly).

#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace palvoria {

enum class GrantUse { Read, Write };

class PathGrants {
public:
    void grant(const std::string& path, GrantUse use);
    // True when a dialog of this run returned exactly `path` for this use.
    bool granted(const std::string& path, GrantUse use) const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::set<std::pair<std::string, GrantUse>> grants_;
};

// The one table of the process.
PathGrants& path_grants();

// The detail text of the refusal of an un-granted path.
inline constexpr const char* kPathNotGranted = "path not chosen in a dialog";

}  // namespace palvoria
