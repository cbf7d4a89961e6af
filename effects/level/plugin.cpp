// Ketterhollow Tessur: who this plug-in is. The product name is also the library's
// file name (CMakeLists.txt); the unique ID, the style of the fixed display
// texts and the effect the entry point creates are set here alone.
#include <new>

#include "effects/level/ceiling_effect.h"

namespace {

constexpr VstInt32 kUniqueId = fourCharCode('K', 'H', 'T', 'E');

}  // namespace

EffectBase* createDeliverableEffect(audioMasterCallback host) {
    return new (std::nothrow) CeilingEffect(host, kUniqueId);
}

const TextVariant deliverableTextVariant = TextVariant::padded;
