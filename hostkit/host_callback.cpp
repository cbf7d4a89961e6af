#include "hostkit/host_callback.h"

#include <array>
#include <atomic>

namespace hostkit {

namespace {

// Which handler answers for which effect, in slots claimed and read with
// atomics only: a lookup from the audio thread must not lock (plughost
// counts locks taken there against the plug-in).
struct Binding {
    std::atomic<AEffect*> effect{nullptr};
    std::atomic<HostHandler*> handler{nullptr};
};
constexpr std::size_t kMostBoundEffects = 1024;
std::array<Binding, kMostBoundEffects> bindings;
// One past the highest slot ever claimed: lookups stop there.
std::atomic<std::size_t> slotsInUse{0};

// During the entry point the effect has no record yet (or one not bound):
// the handler being created for stands in.
thread_local HostHandler* handlerInCreation = nullptr;

HostHandler* boundHandler(AEffect* effect) {
    if (effect == nullptr) return nullptr;
    const std::size_t used = slotsInUse.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < used; ++i)
        if (bindings[i].effect.load(std::memory_order_acquire) == effect)
            return bindings[i].handler.load(std::memory_order_acquire);
    return nullptr;
}

// Marks a slot taken while its handler is stored; no effect has its address.
AEffect claimedMarker{};

// A record at the address of one never unbound takes over its slot.
void forgetStale(AEffect* effect) {
    const std::size_t used = slotsInUse.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < used; ++i) {
        AEffect* bound = effect;
        bindings[i].effect.compare_exchange_strong(bound, nullptr, std::memory_order_acq_rel);
    }
}

void bind(AEffect* effect, HostHandler& handler) {
    forgetStale(effect);
    for (std::size_t i = 0; i < kMostBoundEffects; ++i) {
        Binding& slot = bindings[i];
        AEffect* empty = nullptr;
        if (!slot.effect.compare_exchange_strong(empty, &claimedMarker, std::memory_order_acq_rel)) continue;
        // The handler is in place before a lookup can find the effect.
        slot.handler.store(&handler, std::memory_order_release);
        slot.effect.store(effect, std::memory_order_release);
        std::size_t used = slotsInUse.load(std::memory_order_acquire);
        while (used < i + 1 && !slotsInUse.compare_exchange_weak(used, i + 1, std::memory_order_acq_rel)) {
        }
        return;
    }
    // More live effects than slots: this one's calls get the default answers.
}

}  // namespace

VstIntPtr hostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    HostHandler* handler = boundHandler(effect);
    if (handler == nullptr) handler = handlerInCreation;
    if (handler == nullptr) return opcode == audioMasterVersion ? kHostVersion : 0;
    return handler->respond(effect, opcode, index, value, ptr, opt);
}

AEffect* createEffect(EntryPoint entry, HostHandler& handler) {
    if (entry == nullptr) return nullptr;
    HostHandler* outer = handlerInCreation;
    handlerInCreation = &handler;
    AEffect* effect = entry(&hostCallback);
    handlerInCreation = outer;
    if (effect != nullptr) bind(effect, handler);
    return effect;
}

void unbindEffect(AEffect* effect, const HostHandler& handler) {
    const std::size_t used = slotsInUse.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < used; ++i) {
        Binding& slot = bindings[i];
        if (slot.effect.load(std::memory_order_acquire) != effect ||
            slot.handler.load(std::memory_order_acquire) != &handler)
            continue;
        AEffect* bound = effect;
        if (slot.effect.compare_exchange_strong(bound, nullptr, std::memory_order_acq_rel)) return;
    }
}

}  // namespace hostkit
