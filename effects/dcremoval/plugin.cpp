// Ketterhollow Nulo: who this plug-in is. The product name is also the library's
// file name (CMakeLists.txt); the unique ID, the style of the fixed display
// texts and the effect the entry point creates are set here alone.
#include <new>

#include "effects/dcremoval/dc_removal_effect.h"

namespace {

constexpr VstInt32 kUniqueId = fourCharCode('K', 'H', 'N', 'U');

}  // namespace

EffectBase* createDeliverableEffect(audioMasterCallback host) {
    return new (std::nothrow) DcRemovalEffect(host, kUniqueId);
}

const TextVariant deliverableTextVariant = TextVariant::padded;
