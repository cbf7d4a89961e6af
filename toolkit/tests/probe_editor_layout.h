// Where the probe editor's controls are, shared by the plug-in and its tests.
#pragma once

#include "toolkit/geometry.h"

namespace probe {

const Rect kEditor(0, 0, 200, 100);
const Rect kSlider(20, 10, 39, 90);  // handle 19 x 9, travel 71, value 0 at the bottom
const Rect kToggle(60, 20, 78, 38);
const Rect kDisplay(100, 40, 180, 56);
constexpr int32_t kSliderTravel = 71;

enum Bitmaps : int32_t { kBackgroundBitmap = 128, kHandleBitmap = 129, kToggleBitmap = 130 };

// Colours of the artwork.
constexpr Colour kPanel{30, 34, 44, 0};
constexpr Colour kTrack{70, 60, 60, 0};
constexpr Colour kHandle{140, 115, 115, 0};
constexpr Colour kToggleOff{40, 40, 40, 0};
constexpr Colour kToggleOn{200, 200, 200, 0};

}  // namespace probe
