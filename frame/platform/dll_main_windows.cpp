// The Windows loader hands the library its module handle; the editor finds
// its bitmaps and names its window class through it.
#include <windows.h>

#include "frame/effect_base.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD /*reason*/, LPVOID /*reserved*/) {
    moduleHandle = instance;
    return TRUE;
}
