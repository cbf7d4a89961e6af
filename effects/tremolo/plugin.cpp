// UNDULIX: who this plug-in is. The product name is also the library's
// file name (CMakeLists.txt); the unique ID, the style of the fixed display
// texts and the effect the entry point creates are set here alone.
#include <new>

#include "effects/tremolo/tremolo_effect.h"

namespace {

constexpr VstInt32 kUniqueId = fourCharCode('u', 'L', 'x', '+');

}  // namespace

EffectBase* createDeliverableEffect(audioMasterCallback host) {
    return new (std::nothrow) TremoloEffect(host, kUniqueId);
}

// UNDULIX writes its fixed texts without padding ("Huge!", "-oo").
const TextVariant deliverableTextVariant = TextVariant::unpadded;
