#pragma once

#include "fxrack/vst3/Vst3RefCounting.h"
#include "fxrack/vst3/Vst3ThreadChecker.h"

#include <pluginterfaces/vst/ivstmessage.h>

namespace BrimzaPlugTorvix
{
// Stands between a plug-in's component and its controller: the source talks
// to the proxy as its peer, the proxy passes messages on to the destination,
// and only on the thread that created it, so a plug-in that notifies from its
// audio thread cannot reach into the other half concurrently.
class ConnectionProxy final : public Steinberg::Vst::IConnectionPoint, public RefCounted
{
public:
    explicit ConnectionProxy (Steinberg::Vst::IConnectionPoint* source);
    ~ConnectionProxy() override;

    Steinberg::tresult PLUGIN_API connect (Steinberg::Vst::IConnectionPoint* other) override;
    Steinberg::tresult PLUGIN_API disconnect (Steinberg::Vst::IConnectionPoint* other) override;
    Steinberg::tresult PLUGIN_API notify (Steinberg::Vst::IMessage* message) override;

    // Undoes connect: the source forgets the proxy, the proxy its destination.
    bool disconnect();

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return retainReference(); }
    Steinberg::uint32 PLUGIN_API release() override { return dropReference(); }

private:
    std::unique_ptr<ThreadChecker> threadChecker;
    Steinberg::IPtr<Steinberg::Vst::IConnectionPoint> source;
    Steinberg::IPtr<Steinberg::Vst::IConnectionPoint> destination;
};
} // namespace BrimzaPlugTorvix
