// Ketterhollow Nulo.so
#include <new>

#include "effects/dcremoval/dc_removal_effect.h"

EffectBase* createDeliverableEffect(audioMasterCallback host) { return new (std::nothrow) DcRemovalEffect(host); }

const TextVariant deliverableTextVariant = TextVariant::padded;
