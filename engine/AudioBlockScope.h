#pragma once

namespace brimza
{
// Marks the calling thread as running an audio block while it lives. Code
// that both the message thread and the audio thread run (pad and MIDI
// actions) asks isActive() to leave what would lock or allocate (listener
// and host notifications) to the message thread.
class AudioBlockScope
{
public:
    AudioBlockScope() noexcept { ++depth(); }
    ~AudioBlockScope() { --depth(); }
    AudioBlockScope (const AudioBlockScope&) = delete;
    AudioBlockScope& operator= (const AudioBlockScope&) = delete;

    static bool isActive() noexcept { return depth() > 0; }

private:
    static int& depth() noexcept
    {
        static thread_local int blocks = 0; // constant-initialised: no allocation on first use
        return blocks;
    }
};
} // namespace brimza
