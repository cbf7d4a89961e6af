// Ketterhollow Quorim.so
#include <new>

#include "effects/reverb/reverb_effect.h"

EffectBase* createDeliverableEffect(audioMasterCallback host) { return new (std::nothrow) ReverbEffect(host); }

const TextVariant deliverableTextVariant = TextVariant::padded;
