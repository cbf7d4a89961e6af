// Ketterhollow Zephrin.so
#include <new>

#include "effects/filteredecho/filtered_echo_effect.h"

// The nothrow form of new gives a null pointer, not an exception, when allocation fails.
EffectBase* createDeliverableEffect(audioMasterCallback host) { return new (std::nothrow) FilteredEchoEffect(host); }

const TextVariant deliverableTextVariant = TextVariant::padded;
