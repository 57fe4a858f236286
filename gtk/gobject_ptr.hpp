// Owning handles for the GLib objects the shell keeps: a GObject reference, a GError and
// a g_malloc'ed string, each released exactly once.
#pragma once

#include <glib-object.h>

#include <memory>
#include <string>
#include <utility>

namespace dw::gtk {

// One reference to a GObject. `adopt` takes a reference the caller already owns (what a
// *_new() function returned); `retain` adds one.
template <class T>
class GObjectPtr {
public:
    GObjectPtr() = default;
    static GObjectPtr adopt(T* object) { return GObjectPtr(object); }
    static GObjectPtr retain(T* object) {
        if (object) g_object_ref(object);
        return GObjectPtr(object);
    }
    GObjectPtr(const GObjectPtr& other) : object_(other.object_) {
        if (object_) g_object_ref(object_);
    }
    GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    GObjectPtr& operator=(GObjectPtr other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~GObjectPtr() {
        if (object_) g_object_unref(object_);
    }

    T* get() const { return object_; }
    T* release() { return std::exchange(object_, nullptr); }
    explicit operator bool() const { return object_ != nullptr; }

private:
    explicit GObjectPtr(T* object) : object_(object) {}
    T* object_ = nullptr;
};

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GFree {
    void operator()(void* p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFree>;

// The message of a GError, or `fallback` without one.
inline std::string error_text(const GError* error, const char* fallback = "unknown error") {
    return error && error->message ? std::string(error->message) : std::string(fallback);
}

}  // namespace dw::gtk
