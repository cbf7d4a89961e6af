// The host callback: one function handed to every plug-in, which passes each
// call on to the handler of the effect that made it.
#pragma once

#include "frame/vst2.h"
#include "hostkit/plugin_library.h"

namespace hostkit {

// What the host-side users answer when nobody in particular is asked.
constexpr VstIntPtr kHostVersion = 2400;

// Answers one plug-in's calls to its host.
class HostHandler {
public:
    virtual ~HostHandler() = default;
    // Any thread the plug-in calls from, the audio thread included.
    virtual VstIntPtr respond(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                              float opt) = 0;
};

// The callback handed to plug-ins. Calls of an effect bound to no handler
// get version 2400 and 0 for everything else. Finding the handler takes no
// lock and allocates nothing, so that the audio thread may call it.
VstIntPtr hostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);

// Calls the entry point with hostCallback; handler answers the calls made
// before the entry point returns (on this thread) and, once it has, every
// call of the returned effect. Returns what the entry point returned.
AEffect* createEffect(EntryPoint entry, HostHandler& handler);

// The effect's calls go to nobody in particular from now on; call it once
// the effect is closed, before its handler goes. Naming the handler keeps a
// new effect made at the same address by another thread bound to its own.
void unbindEffect(AEffect* effect, const HostHandler& handler);

}  // namespace hostkit
