// The VST3 hosting helpers under the in-process host: module loading and
// sharing, factory class lists, the plug-in provider, the host context,
// connection proxies and the parameter-change structures.
#include "fxrack/HostedVST3NodeCreation.h"
#include "fxrack/vst3/Vst3ConnectionProxy.h"
#include "fxrack/vst3/Vst3HostApplication.h"
#include "fxrack/vst3/Vst3HostMessage.h"
#include "fxrack/vst3/Vst3Module.h"
#include "fxrack/vst3/Vst3ParameterChanges.h"
#include "fxrack/vst3/Vst3PlugProvider.h"
#include "support/Vst3Probe.h"

#include <pluginterfaces/vst/ivstpluginterfacesupport.h>
#include <pluginterfaces/vst/ivstnoteexpression.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <thread>

using namespace BrimzaPlugTorvix;
using namespace brimza::test;
using namespace Steinberg;

namespace
{
std::vector<std::string> namesOf (const std::vector<ClassInfo>& classes)
{
    std::vector<std::string> names;
    for (const auto& c : classes)
        names.push_back (c.name());
    return names;
}

const ClassInfo& classNamed (const std::vector<ClassInfo>& classes, const std::string& name)
{
    for (const auto& c : classes)
        if (c.name() == name)
            return c;
    throw std::runtime_error ("no class " + name);
}
} // namespace

TEST (Vst3CanonicalClassName, MatchesAcrossCasePunctuationAndTheMakerPrefix)
{
    const std::pair<const char*, const char*> cases[] = {
        { "Waves: Tape Echo 2", "tapeecho2" },
        { "waves Tape Echo 2", "tapeecho2" },
        { "TAPE-ECHO 2", "tapeecho2" },
        { "Wavesfold Waves", "wavesfoldwaves" }, // no prefix: "waves" further on stays
        { "My waves: Echo", "mywavesecho" },
        { "Ünïcode Delay!", "ncodedelay" },      // bytes outside ASCII letters and digits go
        { "", "" },
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ (canonicalVST3ClassName (name), expected) << name;
}

TEST (Vst3Module, RefusesFoldersThatAreNotBundles)
{
    const std::string notBundles[] = { "/nonexistent/Nothing.vst3", "/usr/lib", "/usr/lib/vst3/ZamDelay.vst3/Contents" };
    for (const auto& path : notBundles)
    {
        std::string error;
        EXPECT_EQ (Module::create (path, error), nullptr) << path;
        EXPECT_FALSE (error.empty()) << path;
    }
}

TEST (Vst3Module, ABundleLoadedFirstHereIsEnteredOnceSharedAndKeptEnteredForTheProcess)
{
    auto& log = freshProbeLog();
    const auto bundle = freshProbeBundleCopy();
    ASSERT_FALSE (bundleLibraryIsLoaded (bundle));

    std::string error;
    auto first = Module::create (bundle, error);
    ASSERT_NE (first, nullptr) << error;
    auto second = Module::create (bundle + "/", error);
    EXPECT_EQ (first.get(), second.get());
    EXPECT_EQ (countProbeEvents (brimza::probe::moduleEntry), 1);
    EXPECT_EQ (first->getName() + ".vst3", bundle.substr (bundle.rfind ('/') + 1));

    // Without owners the library stays loaded and entered: another host of
    // this process may share it by now.
    const auto* const loaded = first.get();
    first.reset();
    second.reset();
    EXPECT_EQ (countProbeEvents (brimza::probe::moduleExit), 0);
    EXPECT_TRUE (bundleLibraryIsLoaded (bundle));

    // A later load shares the same module and does not enter it again.
    auto third = Module::create (bundle, error);
    ASSERT_NE (third, nullptr) << error;
    EXPECT_EQ (third.get(), loaded);
    EXPECT_EQ (third->getFactory().classInfos().size(), 5u);
    EXPECT_EQ (log.numEvents, 1);
}

TEST (Vst3Module, ABundleLoadedElsewhereIsNeitherEnteredNorLeftAndOnlyItsOwnReferenceIsDropped)
{
    // Another host of the process loads and enters the library first.
    auto& log = freshProbeLog();
    const auto bundle = freshProbeBundleCopy();
    void* elsewhere = ::dlopen (Module::libraryPathOfBundle (bundle).c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (elsewhere, nullptr);
    auto entry = reinterpret_cast<bool (*) (void*)> (::dlsym (elsewhere, "ModuleEntry"));
    ASSERT_NE (entry, nullptr);
    ASSERT_TRUE (entry (elsewhere));

    std::string error;
    auto module = Module::create (bundle, error);
    ASSERT_NE (module, nullptr) << error;
    EXPECT_EQ (module->getFactory().classInfos().size(), 5u);
    EXPECT_EQ (Module::create (bundle, error).get(), module.get());
    module.reset();

    EXPECT_EQ (countProbeEvents (brimza::probe::moduleEntry), 1) << "only the other host's entry";
    EXPECT_EQ (countProbeEvents (brimza::probe::moduleExit), 0);
    EXPECT_EQ (log.numEvents, 1);

    // The other host's reference is the last one: when it goes, the library
    // goes (the module kept none of its own).
    EXPECT_TRUE (bundleLibraryIsLoaded (bundle));
    ::dlclose (elsewhere);
    EXPECT_FALSE (bundleLibraryIsLoaded (bundle));

    // Loaded afresh, it is this host's to enter.
    auto again = Module::create (bundle, error);
    ASSERT_NE (again, nullptr) << error;
    EXPECT_EQ (countProbeEvents (brimza::probe::moduleEntry), 2);
}

TEST (Vst3PluginFactory, ListsClassesThroughEveryFactoryVersion)
{
    std::string error;
    auto probe = Module::create (probeBundlePath(), error);
    ASSERT_NE (probe, nullptr) << error;
    const auto probeClasses = probe->getFactory().classInfos();
    EXPECT_EQ (namesOf (probeClasses), (std::vector<std::string> { "Probe Controller", "Probe Stereo", "Probe Mono",
                                                                    "Probe No Output", "Probe Failing Processing" }));
    const auto& stereo = classNamed (probeClasses, "Probe Stereo");
    EXPECT_EQ (stereo.category(), kVstAudioEffectClass);
    EXPECT_EQ (stereo.vendor(), "Brimza Test");
    EXPECT_EQ (stereo.subCategoriesString(), "Fx");
    EXPECT_EQ (classNamed (probeClasses, "Probe Controller").category(), kVstComponentControllerClass);

    // The zam bundles: one effect class and its separate controller each.
    auto zam = Module::create (zamBundlePath ("ZamDelay"), error);
    ASSERT_NE (zam, nullptr) << error;
    const auto zamClasses = zam->getFactory().classInfos();
    ASSERT_EQ (zamClasses.size(), 2u);
    const auto* effect = chooseAudioEffectClass (zamClasses, "");
    ASSERT_NE (effect, nullptr);
    EXPECT_EQ (effect->name(), "ZamDelay");
    EXPECT_NE (effect->subCategoriesString().find ("Delay"), std::string::npos);
}

TEST (Vst3ClassChoice, PicksTheCanonicalNameElseTheFirstAudioEffect)
{
    std::string error;
    auto probe = Module::create (probeBundlePath(), error);
    ASSERT_NE (probe, nullptr) << error;
    const auto classes = probe->getFactory().classInfos();

    const std::pair<const char*, const char*> cases[] = {
        { "", "Probe Stereo" },
        { "probe mono", "Probe Mono" },
        { "PROBE-NO-OUTPUT", "Probe No Output" },
        { "Probe Controller", "Probe Stereo" }, // not an audio effect: the fallback
        { "Something Else", "Probe Stereo" },
    };
    for (const auto& [wanted, chosen] : cases)
    {
        const auto* info = chooseAudioEffectClass (classes, wanted);
        ASSERT_NE (info, nullptr) << wanted;
        EXPECT_EQ (info->name(), chosen) << wanted;
    }

    auto empty = Module::create (emptyProbeBundlePath(), error);
    ASSERT_NE (empty, nullptr) << error;
    EXPECT_EQ (chooseAudioEffectClass (empty->getFactory().classInfos(), ""), nullptr);
    EXPECT_EQ (chooseAudioEffectClass (empty->getFactory().classInfos(), "Probe Stereo"), nullptr);
}

TEST (Vst3PlugProvider, ConnectsBothHalvesAndCopiesTheComponentStateThenTearsDown)
{
    std::string error;
    auto module = Module::create (probeBundlePath(), error);
    ASSERT_NE (module, nullptr) << error;
    auto& log = freshProbeLog();

    IPtr<HostApplication> host = owned (new HostApplication());
    {
        PlugProvider provider (module->getFactory(), classNamed (module->getFactory().classInfos(), "Probe Stereo"));
        ASSERT_TRUE (provider.setupPlugin (static_cast<Vst::IHostApplication*> (host.get())));
        EXPECT_NE (provider.getComponent(), nullptr);
        EXPECT_NE (provider.getController(), nullptr);

        // The component's greeting went through the proxies in a message the
        // host created, and the controller read the component's state.
        EXPECT_EQ (log.helloValue, brimza::probe::helloMarker);
        EXPECT_EQ (log.componentStateValue, brimza::probe::componentStateMarker);
        EXPECT_EQ (log.componentsAlive, 1);
        EXPECT_EQ (log.controllersAlive, 1);
    }

    EXPECT_EQ (probeEventsFrom (brimza::probe::componentInitialize),
               (std::vector<int> { brimza::probe::componentInitialize, brimza::probe::controllerInitialize,
                                   brimza::probe::componentConnect, brimza::probe::controllerReceivedHello,
                                   brimza::probe::controllerConnect, brimza::probe::controllerSetComponentState,
                                   brimza::probe::componentDisconnect, brimza::probe::controllerDisconnect,
                                   brimza::probe::controllerTerminate, brimza::probe::componentTerminate }));
    EXPECT_EQ (log.componentsAlive, 0);
    EXPECT_EQ (log.controllersAlive, 0);
}

TEST (Vst3PlugProvider, FailsForAClassTheFactoryCannotCreate)
{
    std::string error;
    auto module = Module::create (probeBundlePath(), error);
    ASSERT_NE (module, nullptr) << error;
    PlugProvider provider (module->getFactory(), ClassInfo());
    EXPECT_FALSE (provider.setupPlugin (nullptr));
    EXPECT_EQ (provider.getComponent(), nullptr);
}

namespace
{
// A connection point that counts what reaches it.
struct CountingPoint final : public Vst::IConnectionPoint
{
    int connects = 0, disconnects = 0, notifications = 0;

    tresult PLUGIN_API connect (Vst::IConnectionPoint*) override { ++connects; return kResultTrue; }
    tresult PLUGIN_API disconnect (Vst::IConnectionPoint*) override { ++disconnects; return kResultTrue; }
    tresult PLUGIN_API notify (Vst::IMessage*) override { ++notifications; return kResultOk; }
    tresult PLUGIN_API queryInterface (const TUID, void** obj) override { *obj = nullptr; return kNoInterface; }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};
} // namespace

TEST (Vst3ConnectionProxy, PassesMessagesOnlyOnItsOwnThread)
{
    CountingPoint source, destination;
    IPtr<ConnectionProxy> proxy = owned (new ConnectionProxy (&source));
    ASSERT_EQ (proxy->connect (&destination), kResultTrue);
    EXPECT_EQ (source.connects, 1);
    EXPECT_EQ (proxy->connect (&destination), kResultFalse); // already connected

    IPtr<HostMessage> message = owned (new HostMessage());
    EXPECT_EQ (proxy->notify (message), kResultOk);

    tresult fromOtherThread = kResultOk;
    std::thread ([&] { fromOtherThread = proxy->notify (message); }).join();
    EXPECT_EQ (fromOtherThread, kResultFalse);
    EXPECT_EQ (destination.notifications, 1);

    EXPECT_TRUE (proxy->disconnect());
    EXPECT_EQ (source.disconnects, 1);
    EXPECT_EQ (proxy->notify (message), kResultFalse);
}

TEST (Vst3HostApplication, CreatesMessagesAndAttributeListsAndAnswersInterfaceSupport)
{
    IPtr<HostApplication> host = owned (new HostApplication());

    Vst::String128 name {};
    ASSERT_EQ (host->getName (name), kResultTrue);
    EXPECT_EQ (name[0], (Vst::TChar) 'B');

    TUID messageIid, listIid, otherIid;
    std::memcpy (messageIid, Vst::IMessage::iid.toTUID(), sizeof (TUID));
    std::memcpy (listIid, Vst::IAttributeList::iid.toTUID(), sizeof (TUID));
    std::memcpy (otherIid, Vst::INoteExpressionController::iid.toTUID(), sizeof (TUID));

    void* object = nullptr;
    ASSERT_EQ (host->createInstance (messageIid, messageIid, &object), kResultTrue);
    IPtr<Vst::IMessage> message = owned (static_cast<Vst::IMessage*> (object));
    message->setMessageID ("Hello");
    EXPECT_STREQ (message->getMessageID(), "Hello");

    ASSERT_EQ (host->createInstance (listIid, listIid, &object), kResultTrue);
    IPtr<Vst::IAttributeList> list = owned (static_cast<Vst::IAttributeList*> (object));
    EXPECT_EQ (host->createInstance (otherIid, otherIid, &object), kResultFalse);
    EXPECT_EQ (object, nullptr);

    // Values keep their kind; strings are cut to the reader's room.
    int64 i = 0;
    double f = 0.0;
    list->setInt ("n", -7);
    list->setFloat ("f", 0.25);
    EXPECT_EQ (list->getInt ("n", i), kResultTrue);
    EXPECT_EQ (i, -7);
    EXPECT_EQ (list->getFloat ("f", f), kResultTrue);
    EXPECT_EQ (f, 0.25);
    EXPECT_EQ (list->getFloat ("n", f), kResultFalse);
    EXPECT_EQ (list->getInt ("missing", i), kResultFalse);

    const Vst::TChar text[] = { 'a', 'b', 'c', 'd', 0 };
    list->setString ("s", text);
    Vst::TChar small[3] = { 1, 1, 1 };
    EXPECT_EQ (list->getString ("s", small, sizeof (small)), kResultTrue);
    EXPECT_EQ (small[0], (Vst::TChar) 'a');
    EXPECT_EQ (small[1], (Vst::TChar) 'b');
    EXPECT_EQ (small[2], 0);

    const char bytes[] = { 1, 2, 3 };
    list->setBinary ("b", bytes, sizeof (bytes));
    const void* data = nullptr;
    uint32 size = 0;
    ASSERT_EQ (list->getBinary ("b", data, size), kResultTrue);
    ASSERT_EQ (size, 3u);
    EXPECT_EQ (std::memcmp (data, bytes, 3), 0);

    FUnknownPtr<Vst::IPlugInterfaceSupport> support (static_cast<Vst::IHostApplication*> (host.get()));
    ASSERT_NE (support, nullptr);
    EXPECT_EQ (support->isPlugInterfaceSupported (Vst::IEditController::iid.toTUID()), kResultTrue);
    EXPECT_EQ (support->isPlugInterfaceSupported (Vst::IEditController2::iid.toTUID()), kResultTrue);
    EXPECT_EQ (support->isPlugInterfaceSupported (Vst::INoteExpressionController::iid.toTUID()), kResultFalse);
}

TEST (Vst3ParameterChanges, QueuesSortByOffsetReplaceEqualOffsetsAndRefuseWhenFull)
{
    ParameterChanges changes (2, 3);
    int32 index = -1;
    auto* queue = changes.addParameterData (7, index);
    ASSERT_NE (queue, nullptr);
    EXPECT_EQ (index, 0);
    EXPECT_EQ (changes.addParameterData (7, index), queue);

    queue->addPoint (64, 0.5, index);
    queue->addPoint (0, 0.1, index);
    EXPECT_EQ (index, 0);
    queue->addPoint (64, 0.75, index); // replaces
    queue->addPoint (32, 0.3, index);
    EXPECT_EQ (queue->addPoint (96, 0.9, index), kResultFalse); // room for three points only

    ASSERT_EQ (queue->getPointCount(), 3);
    const std::pair<int32, double> expected[] = { { 0, 0.1 }, { 32, 0.3 }, { 64, 0.75 } };
    for (int32 p = 0; p < 3; ++p)
    {
        int32 offset = -1;
        Vst::ParamValue value = -1.0;
        ASSERT_EQ (queue->getPoint (p, offset, value), kResultTrue);
        EXPECT_EQ (offset, expected[p].first);
        EXPECT_EQ (value, expected[p].second);
    }

    EXPECT_NE (changes.addParameterData (8, index), nullptr);
    EXPECT_EQ (changes.addParameterData (9, index), nullptr); // room for two parameters only
    EXPECT_EQ (changes.getParameterCount(), 2);

    changes.clearQueue();
    EXPECT_EQ (changes.getParameterCount(), 0);
    EXPECT_EQ (changes.getParameterData (0), nullptr);
    auto* reused = changes.addParameterData (9, index);
    ASSERT_NE (reused, nullptr);
    EXPECT_EQ (reused->getParameterId(), 9u);
    EXPECT_EQ (reused->getPointCount(), 0);
}

TEST (Vst3ParameterChangeTransfer, HoldsItsCapacityInOrderAndDropsTheNewestWhenFull)
{
    ParameterChangeTransfer transfer (256);
    for (uint32 i = 0; i < 256; ++i)
        EXPECT_TRUE (transfer.addChange (i, i / 256.0, 0));
    EXPECT_FALSE (transfer.addChange (999, 1.0, 0));

    ParameterChanges changes (256);
    transfer.transferChangesTo (changes);
    ASSERT_EQ (changes.getParameterCount(), 256);
    for (int32 q = 0; q < 256; ++q)
        EXPECT_EQ (changes.getParameterData (q)->getParameterId(), (Vst::ParamID) q);

    // Several changes of one parameter at one offset: the last one wins.
    transfer.addChange (5, 0.1, 0);
    transfer.addChange (5, 0.2, 0);
    ParameterChanges block (4);
    transfer.transferChangesTo (block);
    ASSERT_EQ (block.getParameterCount(), 1);
    int32 offset = 0;
    Vst::ParamValue value = 0.0;
    ASSERT_EQ (block.getParameterData (0)->getPointCount(), 1);
    block.getParameterData (0)->getPoint (0, offset, value);
    EXPECT_EQ (value, 0.2);
}

TEST (Vst3ParameterChangeTransfer, OneWriterAndOneReaderOnTwoThreadsLoseAndReorderNothing)
{
    ParameterChangeTransfer transfer (16);
    constexpr uint32 total = 200000;
    std::vector<uint32> received;
    received.reserve (total);

    std::thread reader ([&]
    {
        Vst::ParamID id = 0;
        Vst::ParamValue value = 0.0;
        int32 offset = 0;
        while (received.size() < total)
            if (transfer.getNextChange (id, value, offset))
            {
                received.push_back (id);
                EXPECT_EQ (value, (double) id);
            }
    });

    for (uint32 i = 0; i < total;)
        if (transfer.addChange (i, (double) i, 0))
            ++i;
    reader.join();

    ASSERT_EQ (received.size(), total);
    for (uint32 i = 0; i < total; ++i)
        ASSERT_EQ (received[i], i);
}
