// UNDULIX.so
#include <new>

#include "effects/tremolo/tremolo_effect.h"

EffectBase* createDeliverableEffect(audioMasterCallback host) { return new (std::nothrow) TremoloEffect(host); }

// UNDULIX writes its fixed texts without padding ("Huge!", "-oo").
const TextVariant deliverableTextVariant = TextVariant::unpadded;
