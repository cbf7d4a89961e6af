// Ketterhollow Kerbo: who this plug-in is. The product name is also the library's
// file name (CMakeLists.txt); the unique ID, the style of the fixed display
// texts and the effect the entry point creates are set here alone.
#include <new>

#include "effects/limiter/limiter_effect.h"

namespace {

constexpr VstInt32 kUniqueId = fourCharCode('K', 'H', 'K', 'E');

}  // namespace

EffectBase* createDeliverableEffect(audioMasterCallback host) {
    return new (std::nothrow) LimiterEffect(host, kUniqueId);
}

const TextVariant deliverableTextVariant = TextVariant::padded;
