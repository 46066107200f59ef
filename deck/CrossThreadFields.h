#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstddef>
#include <memory>

namespace brimza
{
// A string that one thread replaces while others read it: a reader gets either
// the old or the new text, never a torn one. Copying a juce::String only bumps
// a reference count, so load() never allocates.
class AtomicString
{
public:
    AtomicString() = default;

    juce::String load() const
    {
        const juce::SpinLock::ScopedLockType sl (spin);
        return text;
    }

    // Installs `newText` and returns the text it replaced.
    juce::String exchange (juce::String newText)
    {
        {
            const juce::SpinLock::ScopedLockType sl (spin);
            std::swap (text, newText);
        }
        return newText; // the old text is released here, outside the lock
    }

    void store (const juce::String& newText) { exchange (newText); }

    bool isEmpty() const { return load().isEmpty(); }

private:
    mutable juce::SpinLock spin;
    juce::String text;

    JUCE_DECLARE_NON_COPYABLE (AtomicString)
};

// Sole owner of a heap object whose pointer another thread reads (to ask
// whether something is loaded) while the owner replaces it. Only the owning
// thread dereferences or replaces it; other threads only compare it with null.
template <typename Object>
class AtomicUniquePtr
{
public:
    AtomicUniquePtr() = default;
    ~AtomicUniquePtr() { delete pointer.exchange (nullptr); }

    Object* get() const noexcept { return pointer.load(); }
    Object* operator->() const noexcept { return get(); }
    Object& operator*() const noexcept { return *get(); }
    explicit operator bool() const noexcept { return get() != nullptr; }

    // Takes ownership of `newObject`, deleting the previous object.
    void reset (Object* newObject = nullptr) { delete pointer.exchange (newObject); }
    void reset (std::unique_ptr<Object> newObject) { reset (newObject.release()); }
    // Gives up ownership without deleting, so the object can go elsewhere.
    std::unique_ptr<Object> release() noexcept { return std::unique_ptr<Object> (pointer.exchange (nullptr)); }

    friend bool operator== (const AtomicUniquePtr& p, std::nullptr_t) noexcept { return p.get() == nullptr; }
    friend bool operator!= (const AtomicUniquePtr& p, std::nullptr_t) noexcept { return p.get() != nullptr; }
    friend bool operator== (std::nullptr_t, const AtomicUniquePtr& p) noexcept { return p.get() == nullptr; }
    friend bool operator!= (std::nullptr_t, const AtomicUniquePtr& p) noexcept { return p.get() != nullptr; }

private:
    std::atomic<Object*> pointer { nullptr };

    JUCE_DECLARE_NON_COPYABLE (AtomicUniquePtr)
};
} // namespace brimza
