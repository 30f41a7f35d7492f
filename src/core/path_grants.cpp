/*
 * Keeps a mutex-guarded set of (path, use) pairs; lookups need an exact string match for the same
 * use.
 */
#include "core/path_grants.h"

namespace palvoria {

void PathGrants::grant(const std::string& path, GrantUse use) {
    std::lock_guard lock(mutex_);
    // A duplicate grant changes nothing; Read and Write are separate entries.
    grants_.emplace(path, use);
}

bool PathGrants::granted(const std::string& path, GrantUse use) const {
    std::lock_guard lock(mutex_);
    return grants_.count({path, use}) > 0;
}

void PathGrants::clear() {
    std::lock_guard lock(mutex_);
    grants_.clear();
}

PathGrants& path_grants() {
    // Allocated once and never deleted, so it is not destroyed at exit.
    static PathGrants* table = new PathGrants;
    return *table;
}

}  // namespace palvoria
