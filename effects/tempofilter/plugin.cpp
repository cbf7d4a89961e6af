// Ketterhollow Plenathrix.so
#include <new>

#include "effects/tempofilter/tempo_filter_effect.h"

// Nothrow new yields null instead of throwing when allocation fails, so callers must check the
// result.
EffectBase* createDeliverableEffect(audioMasterCallback host) { return new (std::nothrow) TempoFilterEffect(host); }

const TextVariant deliverableTextVariant = TextVariant::padded;
