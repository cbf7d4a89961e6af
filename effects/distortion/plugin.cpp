// Ketterhollow Fyrel.so
#include <new>

#include "effects/distortion/distortion_effect.h"

// The nothrow form of new gives a null pointer, not an exception, when allocation fails.
EffectBase* createDeliverableEffect(audioMasterCallback host) { return new (std::nothrow) DistortionEffect(host); }

const TextVariant deliverableTextVariant = TextVariant::padded;
