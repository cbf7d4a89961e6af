// Ketterhollow Quorim: who this plug-in is. The product name is also the library's
// file name (CMakeLists.txt); the unique ID, the style of the fixed display
// texts and the effect the entry point creates are set here alone.
#include <new>

#include "effects/reverb/reverb_effect.h"

namespace {

constexpr VstInt32 kUniqueId = fourCharCode('K', 'H', 'Q', 'U');

}  // namespace

EffectBase* createDeliverableEffect(audioMasterCallback host) {
    return new (std::nothrow) ReverbEffect(host, kUniqueId);
}

const TextVariant deliverableTextVariant = TextVariant::padded;
