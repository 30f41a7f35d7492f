#pragma once
// Handles given to the page for native objects that outlive one call (the
// pending update, the downloaded package). The page holds only the number;
// `close` is what "plugin:resources|close" calls.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace palvoria {

using ResourceId = std::uint32_t;

class Resource {
public:
    virtual ~Resource() = default;
};

class ResourceTable {
public:
    ResourceId add(std::shared_ptr<Resource> resource);

    // The resource of that id and type; null when there is none or it is of another type.
    template <class T>
    std::shared_ptr<T> get(ResourceId id) const {
        return std::dynamic_pointer_cast<T>(find(id));
    }

    // Removes the entry; false when there was none. Holders of the object keep it alive.
    bool close(ResourceId id);

    std::size_t size() const;

private:
    std::shared_ptr<Resource> find(ResourceId id) const;

    mutable std::mutex mutex_;
    std::map<ResourceId, std::shared_ptr<Resource>> entries_;
    ResourceId next_ = 1;  // 0 is never handed out
};

}  // namespace palvoria
