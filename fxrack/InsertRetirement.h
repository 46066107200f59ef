#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace brimza
{
// Keeps hosted inserts that were taken out of the rack alive until no audio
// block can still hold them, then releases them on the message thread.
// Destroying a hosted effect deactivates it and closes its windows, which
// must never happen on the audio thread: without this, a block that loaded
// an insert just before the message thread swapped it out would drop the
// last reference itself.
//
// The audio thread brackets every block that loads slot pointers with
// beginBlock() and endBlock(), which step a counter (odd while a block runs).
// An insert retired while the counter was even was swapped out between
// blocks: no block can hold it. One retired during a block is released once
// the counter has moved on, that is once the block has ended and dropped its
// own references.
class InsertRetirement : private juce::Timer
{
public:
    InsertRetirement() = default;
    ~InsertRetirement() override;

    // Audio thread.
    void beginBlock() noexcept { blockCounter.fetch_add (1); }
    void endBlock() noexcept { blockCounter.fetch_add (1); }

    // Message thread. Releases at once when no block is running, else keeps
    // the reference and polls until the running block has ended.
    void retire (std::shared_ptr<void> insert);

    // Message thread: releases what no block can hold any more.
    void releaseFinished();

    // Message thread: inserts still waiting.
    size_t size() const { return pending.size(); }

private:
    struct Entry
    {
        std::shared_ptr<void> insert;
        std::uint64_t retiredAt;
    };

    void timerCallback() override;

    std::atomic<std::uint64_t> blockCounter { 0 };
    std::vector<Entry> pending;

    JUCE_DECLARE_NON_COPYABLE (InsertRetirement)
};
} // namespace brimza
