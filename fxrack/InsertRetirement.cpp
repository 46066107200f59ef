#include "fxrack/InsertRetirement.h"

#include <algorithm>

namespace brimza
{
namespace
{
constexpr int pollIntervalMs = 20;
}

InsertRetirement::~InsertRetirement()
{
    // The owner is destroyed on the message thread after the audio stopped.
    stopTimer();
    pending.clear();
}

void InsertRetirement::retire (std::shared_ptr<void> insert)
{
    if (insert == nullptr)
        return;

    // Read after the caller's exchange took the insert out of its slot.
    pending.push_back ({ std::move (insert), blockCounter.load() });
    releaseFinished();
}

void InsertRetirement::releaseFinished()
{
    const auto now = blockCounter.load();
    const auto released = [now] (const Entry& e) { return (e.retiredAt % 2) == 0 || now > e.retiredAt; };

    // Move the finished entries out first, so that an insert whose destructor
    // reaches back into the rack never sees a half-erased list.
    std::vector<Entry> finished;
    for (auto& e : pending)
        if (released (e))
            finished.push_back (std::move (e));
    pending.erase (std::remove_if (pending.begin(), pending.end(), [] (const Entry& e) { return e.insert == nullptr; }),
                   pending.end());
    finished.clear();

    if (pending.empty())
        stopTimer();
    else if (! isTimerRunning())
        startTimer (pollIntervalMs);
}

void InsertRetirement::timerCallback()
{
    releaseFinished();
}
} // namespace brimza
