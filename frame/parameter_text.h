// Number-to-text conversions for parameter displays: fixed-width, truncating,
// at most 8 characters plus terminator.
#pragma once

#include <cstdint>

// The Ketterhollow plug-ins pad their fixed texts to eight characters;
// UNDULIX writes them without padding. Each deliverable picks one at build time.
enum class TextVariant { padded, unpadded };

const char* overflowText(TextVariant variant);
const char* minusInfinityText(TextVariant variant);
const char* notANumberText(TextVariant variant);

// Each writes a terminated text of at most 8 characters into text (9 bytes).
// The decibel, hertz and millisecond texts are EffectBase operations built on
// floatToText.
void floatToText(float value, char* text, TextVariant variant);
void integerToText(int32_t value, char* text, TextVariant variant);
