#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

namespace brimza
{
// One rack slot's insert: owned through a shared pointer by the control
// threads, read by the audio thread as a plain atomic pointer.
//
// The standard library's atomic shared-pointer operations take a mutex from a
// small pool on every load, so the audio thread could wait behind an
// unrelated store. Here the audio thread only loads a raw pointer; what keeps
// the insert alive while a block uses it is the rack's retirement
// (InsertRetirement): an insert exchanged out of a slot is handed to it and
// released only once no block that may have loaded it is still running.
//
// Threads: load, store and exchange on control threads (a spin lock, never
// taken by the audio thread, orders them); get() on the audio thread.
template <typename Insert>
class InsertPointer
{
public:
    InsertPointer() = default;

    std::shared_ptr<Insert> load() const
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        return owner;
    }

    // Installs `next` and returns the insert it replaced, which a running
    // block may still be using: hand it to the rack's retirement.
    [[nodiscard]] std::shared_ptr<Insert> exchange (std::shared_ptr<Insert> next)
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        raw.store (next.get());
        std::swap (owner, next);
        return next;
    }

    // For an empty slot, or while no block runs: drops what it replaces.
    void store (std::shared_ptr<Insert> next) { [[maybe_unused]] auto old = exchange (std::move (next)); }

    // Audio thread: valid until the end of the block (see above).
    Insert* get() const noexcept { return raw.load(); }

private:
    mutable juce::SpinLock lock;
    std::shared_ptr<Insert> owner;
    std::atomic<Insert*> raw { nullptr };

    JUCE_DECLARE_NON_COPYABLE (InsertPointer)
};
} // namespace brimza
