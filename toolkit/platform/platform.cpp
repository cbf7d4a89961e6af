#include "toolkit/platform/platform.h"

#include <atomic>

// Defined by the one native backend compiled into the library.
Platform& nativePlatform();

namespace {
std::atomic<Platform*> installed{nullptr};
}

Platform& platform() {
    Platform* replacement = installed.load();
    return replacement != nullptr ? *replacement : nativePlatform();
}

void setPlatform(Platform* replacement) { installed.store(replacement); }
