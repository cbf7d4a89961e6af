// Ketterhollow Tessur.so
#include <new>

#include "effects/level/ceiling_effect.h"

EffectBase* createDeliverableEffect(audioMasterCallback host) { return new (std::nothrow) CeilingEffect(host); }

const TextVariant deliverableTextVariant = TextVariant::padded;
