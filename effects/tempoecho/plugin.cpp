// Ketterhollow Tivenn.so
#include <new>

#include "effects/tempoecho/tempo_echo_effect.h"

EffectBase* createDeliverableEffect(audioMasterCallback host) { return new (std::nothrow) TempoEchoEffect(host); }

const TextVariant deliverableTextVariant = TextVariant::padded;
