// Ketterhollow Tivenn: who this plug-in is. The product name is also the library's
// file name (CMakeLists.txt); the unique ID, the style of the fixed display
// texts and the effect the entry point creates are set here alone.
#include <new>

#include "effects/tempoecho/tempo_echo_effect.h"

namespace {

constexpr VstInt32 kUniqueId = fourCharCode('K', 'H', 'T', 'V');

}  // namespace

EffectBase* createDeliverableEffect(audioMasterCallback host) {
    return new (std::nothrow) TempoEchoEffect(host, kUniqueId);
}

const TextVariant deliverableTextVariant = TextVariant::padded;
