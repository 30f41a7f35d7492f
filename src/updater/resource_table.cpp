/*
 * Keeps resources in a mutex-guarded map keyed by id: add hands out the id, close drops the
 * table's reference, and find, behind get, looks one up under the same lock.
 */
#include "updater/resource_table.h"

namespace palvoria {

ResourceId ResourceTable::add(std::shared_ptr<Resource> resource) {
    std::lock_guard lock(mutex_);
    while (next_ == 0 || entries_.count(next_)) ++next_;
    const ResourceId id = next_++;
    entries_.emplace(id, std::move(resource));
    return id;
}

bool ResourceTable::close(ResourceId id) {
    std::lock_guard lock(mutex_);
    return entries_.erase(id) > 0;
}

std::size_t ResourceTable::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

std::shared_ptr<Resource> ResourceTable::find(ResourceId id) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    return it == entries_.end() ? nullptr : it->second;
}

}  // namespace palvoria
