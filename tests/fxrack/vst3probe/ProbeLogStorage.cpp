// The probe's log, in a library of its own (see ProbeLog.h).
#include "ProbeLog.h"

namespace brimza::probe
{
__attribute__ ((visibility ("default"))) Log& sharedLog()
{
    static Log log {};
    return log;
}
} // namespace brimza::probe
