// A test-only plug-in on ExtendedEffect that keeps every default and lets
// the tests call its host services through a private dispatcher opcode.
#include <new>

#include "frame/extended_effect.h"
#include "frame/tests/extended_probe_protocol.h"

namespace {

// Reports the keys and knob modes it receives to the host.
class KeyProbeEditor : public EditorBase {
public:
    // The editor keeps its own copy of the host callback because every report goes straight to the
    // host rather than through the effect; the effect is used only to fetch the record passed as
    // the callback's first argument.
    KeyProbeEditor(EffectBase* effect, audioMasterCallback host) : EditorBase(effect), host(host) {}

    // Key-down and key-up go through report and return fixed answers (41 and 42) instead of the
    // host's reply, so a test can see that the editor's answer reaches the caller unchanged.
    int32_t keyDown(VstKeyCode& key) override { return report(kExtendedProbeKeyDown, key, kProbeKeyDownAnswer); }
    int32_t keyUp(VstKeyCode& key) override { return report(kExtendedProbeKeyUp, key, kProbeKeyUpAnswer); }
    // The mode is sent as the value with index 0, and the answer is 1 whatever the host replies.
    int32_t setKnobMode(int32_t mode) override {
        host(effect->getRecord(), kExtendedProbeKnobMode, 0, mode, nullptr, 0.0f);
        return 1;
    }

private:
    // The host call carries the character as index and packs the virtual key into the low byte of
    // value with the modifier above it; for example, virt 3 with modifier 1 gives 3 | (1 << 8) =
    // 259. The host's own reply is discarded.
    int32_t report(VstInt32 event, const VstKeyCode& key, int32_t answer) {
        host(effect->getRecord(), event, key.character, key.virt | (key.modifier << 8), nullptr, 0.0f);
        return answer;
    }

    // Callback used for every report; it is the same one the owning effect was built with.
    audioMasterCallback host;
};

class ExtendedProbe : public ExtendedEffect {
public:
    // The editor question is asked only when a callback exists, so the hostless effect built in
    // dispatcher never calls out. A host attaches an editor only by answering 1 to
    // kExtendedProbeWantEditor.
    explicit ExtendedProbe(audioMasterCallback host) : ExtendedEffect(host, 1, 1) {
        if (host != nullptr && callHost(kExtendedProbeWantEditor) == 1) new KeyProbeEditor(this, host);
    }

    // Processing is empty, so the output buffers are left as the caller filled them.
    void process(float**, float**, VstInt32) override {}

    // Only kExtendedProbeCall with a non-null record is handled here; any other opcode, and that
    // opcode with null ptr, goes to the base dispatcher. The return value is always 0, because
    // results travel back in the WrapperCall record.
    VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) override {
        if (opcode != kExtendedProbeCall || ptr == nullptr)
            return ExtendedEffect::dispatcher(opcode, index, value, ptr, opt);
        auto& call = *static_cast<WrapperCall*>(ptr);
        // withoutHost runs the operation on a temporary effect that has a null callback and is
        // destroyed when this block ends, so tests see each wrapper's no-host behaviour without
        // touching this effect's state.
        if (call.withoutHost) {
            ExtendedProbe hostless(nullptr);
            hostless.run(call);
        } else {
            run(call);
        }
        return 0;
    }

private:
    // Booleans are returned as exactly 0 or 1, as WrapperCall promises.
    static VstIntPtr flag(bool value) { return value ? 1 : 0; }
    template <typename T>
    static VstIntPtr address(T* pointer) {
        return reinterpret_cast<VstIntPtr>(pointer);
    }

    // a and b are narrowed to 32 bits for the wrappers that take VstInt32. Cases that need the
    // full width read call.b directly: the vendor-specific value and the source pointers of
    // kCopySpeaker and kMatchArrangement. ptr is cast per case to the type that case expects.
    // Unknown wrapper values fall to default and leave result as the caller set it.
    void run(WrapperCall& call) {
        const auto a = static_cast<VstInt32>(call.a);
        const auto b = static_cast<VstInt32>(call.b);
        void* ptr = call.ptr;
        auto* text = static_cast<char*>(ptr);
        auto* task = static_cast<VstOfflineTask*>(ptr);
        // Written through a reference, so every case stores straight into the caller's record.
        VstIntPtr& result = call.result;
        switch (call.wrapper) {
            case kWantEvents:
                // Setter-style cases record nothing, and result keeps its prior value.
                wantEvents(a);
                break;
            case kGetTimeInfo:
                result = address(getTimeInfo(a));
                break;
            case kTempoAt:
                result = tempoAt(a);
                break;
            case kGetNumAutomatableParameters:
                result = getNumAutomatableParameters();
                break;
            case kGetParameterQuantization:
                result = getParameterQuantization();
                break;
            case kIoChanged:
                result = flag(ioChanged());
                break;
            case kNeedIdle:
                result = flag(needIdle());
                break;
            case kSizeWindow:
                result = flag(sizeWindow(a, b));
                break;
            case kUpdateSampleRate:
                // Float results go to floatResult, leaving result untouched.
                call.floatResult = updateSampleRate();
                break;
            case kUpdateBlockSize:
                result = updateBlockSize();
                break;
            case kGetInputLatency:
                result = getInputLatency();
                break;
            case kGetOutputLatency:
                result = getOutputLatency();
                break;
            case kGetPreviousPlug:
                result = address(getPreviousPlug(a));
                break;
            case kGetNextPlug:
                result = address(getNextPlug(a));
                break;
            case kWillProcessReplacing:
                result = willProcessReplacing();
                break;
            case kGetCurrentProcessLevel:
                result = getCurrentProcessLevel();
                break;
            case kGetAutomationState:
                result = getAutomationState();
                break;
            case kOfflineRead:
                // Any non-zero b is passed as true.
                result = flag(offlineRead(task, a, b != 0));
                break;
            case kOfflineWrite:
                result = flag(offlineWrite(task, a));
                break;
            case kOfflineStart:
                result = flag(offlineStart(static_cast<VstAudioFile*>(ptr), a, b));
                break;
            case kOfflineGetCurrentPass:
                result = offlineGetCurrentPass();
                break;
            case kOfflineGetCurrentMetaPass:
                result = offlineGetCurrentMetaPass();
                break;
            case kSetOutputSampleRate:
                setOutputSampleRate(call.opt);
                break;
            case kGetInputSpeakerArrangement:
                result = address(getInputSpeakerArrangement());
                break;
            case kGetOutputSpeakerArrangement:
                result = address(getOutputSpeakerArrangement());
                break;
            case kGetHostVendorString:
                result = flag(getHostVendorString(text));
                break;
            case kGetHostProductString:
                result = flag(getHostProductString(text));
                break;
            case kGetHostVendorVersion:
                result = getHostVendorVersion();
                break;
            case kHostVendorSpecific:
                // The value argument gets the unnarrowed call.b, so 64-bit values survive.
                result = hostVendorSpecific(a, call.b, ptr, call.opt);
                break;
            case kCanHostDo:
                // Returned as is, not through flag, so every value canHostDo can answer reaches
                // the test.
                result = canHostDo(text);
                break;
            case kGetHostLanguage:
                result = getHostLanguage();
                break;
            case kOpenWindow:
                result = address(openWindow(static_cast<VstWindow*>(ptr)));
                break;
            case kCloseWindow:
                result = flag(closeWindow(static_cast<VstWindow*>(ptr)));
                break;
            case kGetDirectory:
                result = address(getDirectory());
                break;
            case kUpdateDisplay:
                result = flag(updateDisplay());
                break;
            case kBeginEdit:
                result = flag(beginEdit(a));
                break;
            case kEndEdit:
                result = flag(endEdit(a));
                break;
            case kOpenFileSelector:
                result = flag(openFileSelector(static_cast<VstFileSelect*>(ptr)));
                break;
            case kSendEventsToHost:
                result = flag(sendEventsToHost(static_cast<VstEvents*>(ptr)));
                break;
            case kCloseFileSelector:
                result = flag(closeFileSelector(static_cast<VstFileSelect*>(ptr)));
                break;
            case kGetChunkFile:
                result = flag(getChunkFile(ptr));
                break;
            case kIsSynth:
                isSynth(a != 0);
                break;
            case kNoTail:
                noTail(a != 0);
                break;
            case kWantAsyncOperation:
                wantAsyncOperation(a != 0);
                break;
            case kHasExternalBuffer:
                hasExternalBuffer(a != 0);
                break;
            case kGetChannelParameter:
                // Channel index and parameter index come from a and b; the float answer goes to
                // floatResult.
                call.floatResult = getChannelParameter(a, b);
                break;
            case kGetSampleRate:
                call.floatResult = getSampleRate();
                break;
            case kGetBlockSize:
                result = getBlockSize();
                break;
            case kAllocateArrangement:
                // ptr is the address of the caller's arrangement pointer, which the call may
                // replace; a gives the channel count.
                result = flag(allocateArrangement(static_cast<VstSpeakerArrangement**>(ptr), a));
                break;
            case kDeallocateArrangement:
                result = flag(deallocateArrangement(static_cast<VstSpeakerArrangement**>(ptr)));
                break;
            case kCopySpeaker:
                // The source pointer arrives as an integer in call.b and is cast back, so a test
                // must store an address there, not a count.
                result = flag(copySpeaker(static_cast<VstSpeakerProperties*>(ptr),
                                          reinterpret_cast<VstSpeakerProperties*>(call.b)));
                break;
            case kMatchArrangement:
                result = flag(matchArrangement(static_cast<VstSpeakerArrangement**>(ptr),
                                               reinterpret_cast<VstSpeakerArrangement*>(call.b)));
                break;
            default:
                break;
        }
    }
};

}  // namespace

// The nothrow form makes a failed allocation yield null instead of throwing across the plug-in
// boundary.
EffectBase* createDeliverableEffect(audioMasterCallback host) { return new (std::nothrow) ExtendedProbe(host); }

const TextVariant deliverableTextVariant = TextVariant::unpadded;
