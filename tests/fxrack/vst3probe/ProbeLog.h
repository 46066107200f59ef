#pragma once

// What the probe plug-in records about the calls its host makes. The log
// lives in a small shared library of its own that the probe bundle and the
// test programs both link: the tests read it without loading the bundle
// themselves, so the host under test meets the bundle as the only one to
// load it, and the log outlives any unloading of the bundle.
#include <cstdint>

namespace brimza::probe
{
enum Event : int
{
    moduleEntry,
    moduleExit,
    componentInitialize,
    componentTerminate,
    controllerInitialize,
    controllerTerminate,
    componentConnect,
    componentDisconnect,
    controllerConnect,
    controllerDisconnect,
    controllerSetComponentState,
    controllerReceivedHello,
    controllerSetHandler,
    controllerClearedHandler,
    setActiveOn,
    setActiveOff,
    setProcessingOn,
    setProcessingOff,
    setupProcessing,
    viewCreated,
    viewSetFrame,
    viewClearedFrame,
    viewAttached,
    viewRemoved,
    viewOnSize,
    viewDestroyed,
};

// How the controller's editor view behaves; tests set it before a show.
enum EditorMode : int
{
    normalEditor,         // 320 x 200, resizable
    noEditor,             // createView gives nothing
    otherPlatformEditor,  // supports no platform type of this machine
    sizelessEditor,       // getSize fails
    refusingEditor,       // attached fails
    fixedSizeEditor,      // cannot be resized
};

struct ReceivedChange
{
    std::uint32_t id;
    std::int32_t sampleOffset;
    double value;
};

struct Log
{
    int events[512];
    int numEvents;

    ReceivedChange changes[512];
    int numChanges;

    int processCalls;
    int lastBlockSize;
    int nullChannelSeen;       // a channel pointer of some bus was null
    int unsilentAuxInput;      // an auxiliary input held something other than zeros
    int oversizedBlock;        // a block longer than the set-up maximum arrived
    int componentStateValue;   // what the controller read from the component's state
    std::int64_t helloValue;   // what the component's greeting carried to the controller
    int componentsAlive;
    int controllersAlive;
    int activeMainInputs;      // bus activation as the host left it
    int activeAuxBuses;

    // Editor view.
    int editorMode;            // EditorMode, set by the test
    int confirmSizeInOnSize;   // set by the test: onSize asks its frame for the same size again
    int nestedResizeResult;    // what that nested request returned
    int viewsAlive;
    int viewWidth, viewHeight; // the size the view was last given
    int attachedWithPlatformType; // attached got the platform type it supports
    int runLoopFromFrame;      // the frame answered for the run loop
    int runLoopFromContext;    // the host context answered for the run loop
    int timerTicks;            // calls of the view's run-loop timer
    int fdEvents;              // calls of the view's run-loop event handler
    int callbackOffThread;     // a run-loop callback ran on another thread than attached
    std::uint64_t attachThread;
    std::uint64_t controllerTerminateThread;
};

// The one log of the process (in the log library).
Log& sharedLog();

// Value the component stores in its state; the controller should read it back.
inline constexpr int componentStateMarker = 4242;
// Value of the component's greeting message.
inline constexpr std::int64_t helloMarker = 77;
// Gain every probe effect applies, so processed blocks are recognisable.
inline constexpr float gain = 0.5f;
} // namespace brimza::probe
