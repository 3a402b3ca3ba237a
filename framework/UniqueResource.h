// One owner for a platform resource (a handle, a registry key), closed when the owner goes.
#ifndef TARNEX_FRAMEWORK_UNIQUERESOURCE_H
#define TARNEX_FRAMEWORK_UNIQUERESOURCE_H

#include <windows.h>

#include <type_traits>
#include <utility>

// Owns one Resource value and gives it to Close when it goes, unless it is a value that stands
// for none (null, or INVALID_HANDLE_VALUE for handles, which CreateFile gives on failure).
// Movable, not copyable.
template <class Resource, auto Close> class UniqueResource {
public:
    UniqueResource() = default;
    explicit UniqueResource(Resource owned) : resource(owned) {}
    ~UniqueResource() { Reset(); }
    UniqueResource(const UniqueResource&) = delete;
    UniqueResource& operator=(const UniqueResource&) = delete;
    UniqueResource(UniqueResource&& other) noexcept : resource(other.Release()) {}
    UniqueResource& operator=(UniqueResource&& other) noexcept
    {
        if (this != &other) {
            Reset(other.Release());
        }
        return *this;
    }

    Resource Get() const { return resource; }
    bool IsValid() const { return IsResource(resource); }
    explicit operator bool() const { return IsValid(); }
    // For the functions that hand out a new resource through an out-parameter; closes any
    // resource held before.
    Resource* Receive()
    {
        Reset();
        return &resource;
    }
    // Closes what is held and takes owned instead.
    void Reset(Resource owned = Resource())
    {
        const Resource previous = std::exchange(resource, owned);
        if (IsResource(previous)) {
            Close(previous);
        }
    }
    // Gives up ownership: the caller closes it.
    Resource Release() { return std::exchange(resource, Resource()); }

private:
    static bool IsResource(Resource value)
    {
        if constexpr (std::is_same_v<Resource, HANDLE>) {
            return value != nullptr && value != INVALID_HANDLE_VALUE;
        } else {
            return value != Resource();
        }
    }

    Resource resource = Resource();
};

inline void CloseHandleResource(HANDLE handle)
{
    CloseHandle(handle);
}
inline void CloseRegistryKey(HKEY key)
{
    RegCloseKey(key);
}

inline void DestroyWindowResource(HWND window)
{
    DestroyWindow(window);
}

// A kernel object handle (event, thread, process, file, pipe).
using UniqueHandle = UniqueResource<HANDLE, &CloseHandleResource>;
// An open registry key.
using RegistryKey = UniqueResource<HKEY, &CloseRegistryKey>;
// A window with its child windows; destroyed on the thread that owns the holder.
using UniqueWindow = UniqueResource<HWND, &DestroyWindowResource>;

#endif
