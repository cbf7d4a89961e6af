// Ketterhollow Kerbo.so
#include <new>

#include "effects/limiter/limiter_effect.h"

EffectBase* createDeliverableEffect(audioMasterCallback host) { return new (std::nothrow) LimiterEffect(host); }

const TextVariant deliverableTextVariant = TextVariant::padded;
