#include "fxrack/vst3/Vst3ConnectionProxy.h"

namespace BrimzaPlugTorvix
{
using namespace Steinberg;

ConnectionProxy::ConnectionProxy (Vst::IConnectionPoint* sourceToUse)
    : threadChecker (ThreadChecker::create()), source (sourceToUse)
{
}

ConnectionProxy::~ConnectionProxy() = default;

tresult PLUGIN_API ConnectionProxy::connect (Vst::IConnectionPoint* other)
{
    if (other == nullptr)
        return kInvalidArgument;
    if (destination != nullptr)
        return kResultFalse;

    destination = other;
    const auto result = source != nullptr ? source->connect (this) : kResultFalse;
    if (result != kResultTrue)
        destination = nullptr;
    return result;
}

tresult PLUGIN_API ConnectionProxy::disconnect (Vst::IConnectionPoint* other)
{
    if (other == nullptr)
        return kInvalidArgument;
    if (other != destination.get())
        return kInvalidArgument;

    if (source != nullptr)
        source->disconnect (this);
    destination = nullptr;
    return kResultTrue;
}

bool ConnectionProxy::disconnect()
{
    return disconnect (destination.get()) == kResultTrue;
}

tresult PLUGIN_API ConnectionProxy::notify (Vst::IMessage* message)
{
    if (destination == nullptr)
        return kResultFalse;

    if (! threadChecker->test ("BrimzaPlugTorvix: a plug-in message from another thread was dropped\n"))
        return kResultFalse;

    return destination->notify (message);
}

tresult PLUGIN_API ConnectionProxy::queryInterface (const TUID iid, void** obj)
{
    if (answerInterface<FUnknown> (iid, this, obj) || answerInterface<Vst::IConnectionPoint> (iid, this, obj))
        return kResultOk;
    return noInterface (obj);
}
} // namespace BrimzaPlugTorvix
