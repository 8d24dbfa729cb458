// The objects behind one kind of handle. The table owns them; a handle is the
// object's address, looked up before use, so a stale or foreign handle is
// refused instead of followed. Safe to use from any thread; an object found
// stays alive until the thread that owns the handle closes it.
#pragma once

#include <memory>
#include <unordered_map>

#include "platform/base/mutex.h"

namespace platform {

template <typename T>
class HandleTable {
public:
    // Takes the object in; its handle is its address.
    T* Add(std::unique_ptr<T> object) PX_EXCLUDES(m_mutex)
    {
        MutexLock lock(m_mutex);
        const void* key = object.get();
        return m_objects.emplace(key, std::move(object)).first->second.get();
    }

    // The live object behind a handle, or null.
    T* Find(const void* handle) PX_EXCLUDES(m_mutex)
    {
        MutexLock lock(m_mutex);
        const auto found = m_objects.find(handle);
        return found == m_objects.end() ? nullptr : found->second.get();
    }

    // Takes the object back out (null for a handle that is not live).
    std::unique_ptr<T> Remove(const void* handle) PX_EXCLUDES(m_mutex)
    {
        MutexLock lock(m_mutex);
        const auto found = m_objects.find(handle);
        if (found == m_objects.end())
            return nullptr;
        std::unique_ptr<T> object = std::move(found->second);
        m_objects.erase(found);
        return object;
    }

private:
    Mutex m_mutex;
    std::unordered_map<const void*, std::unique_ptr<T>> m_objects PX_GUARDED_BY(m_mutex);
};

}  // namespace platform
