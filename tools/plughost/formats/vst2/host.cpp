#include "formats/vst2/host.h"

#include <cmath>
#include <cstring>
#include <string_view>

#include "frame/text_field.h"

namespace plughost {

namespace {

// What a plug-in may ask with audioMasterCanDo and plughost does.
constexpr std::string_view kCapabilities[] = {
    "sendVstEvents", "sendVstMidiEvent", "sendVstTimeInfo", "supplyIdle", "startStopProcess",
};

// The vendor and product texts fit the 64 bytes hosts give them.
constexpr std::size_t kHostStringSize = 64;

}  // namespace

void Host::setPosition(int64_t samplePos) { timeInfo = transport.at(samplePos, sampleRate, startPosition); }

VstIntPtr Host::respond(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float) {
    switch (opcode) {
        case audioMasterAutomate:
            ++automations;
            return 0;
        case audioMasterVersion:
            return kVersion;
        case audioMasterCurrentId:
            return effect != nullptr ? effect->uniqueID : 0;
        case audioMasterIdle:
            return 1;
        case audioMasterPinConnected: {
            // 0 means connected: every input is fed, the first two outputs are kept.
            const bool isOutput = value != 0;
            if (index < 0) return 1;
            if (isOutput) return index < 2 ? 0 : 1;
            return effect == nullptr || index < effect->numInputs ? 0 : 1;
        }
        case audioMasterWantMidi:
            wantsMidi = true;
            return 1;
        case audioMasterGetTime:
            return reinterpret_cast<VstIntPtr>(&timeInfo);
        case audioMasterTempoAt:
            return static_cast<VstIntPtr>(std::lround(transport.tempo() * 10000.0));
        case audioMasterGetSampleRate:
            return static_cast<VstIntPtr>(std::lround(sampleRate));
        case audioMasterGetBlockSize:
            return blockSize;
        case audioMasterGetVendorString:
            copyText(static_cast<char*>(ptr), "Ketterhollow", kHostStringSize);
            return ptr != nullptr ? 1 : 0;
        case audioMasterGetProductString:
            copyText(static_cast<char*>(ptr), "plughost", kHostStringSize);
            return ptr != nullptr ? 1 : 0;
        case audioMasterGetVendorVersion:
            return 1;
        case audioMasterCanDo: {
            if (ptr == nullptr) return 0;
            const std::string_view asked(static_cast<const char*>(ptr), strnlen(static_cast<const char*>(ptr), 64));
            for (std::string_view capability : kCapabilities)
                if (asked == capability) return 1;
            return 0;
        }
        case audioMasterIOChanged:
            // The renderer reads initialDelay after every block, so a delay
            // set while processing is taken up.
            ++ioChanges;
            return 1;
        case audioMasterBeginEdit:
        case audioMasterEndEdit:
            return 1;
        default:
            return 0;
    }
}

}  // namespace plughost
