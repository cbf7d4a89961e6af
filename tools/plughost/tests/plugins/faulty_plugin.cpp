// Test-only plug-ins with one fault each, chosen at build time, for the
// validator to find: a display text written past its buffer, output that
// overflows on the largest floats, heap allocation while processing, state
// broken by a second thread, a leak per instance, a hang in a block of 0
// frames, an editor that gives no sensible size, parameter values outside
// 0..1, outputs left unwritten on silent input, a write one past a short
// block, a chunk it gives but will not take back, a DC step once the block
// size changes, a read of the last call's input in the next call, and a
// sleep of 20 us in every block (slow, but never stuck), and silence after a
// loud burst costing 100 us a block, as numbers decaying into denormals do;
// a 2.4 plug-in's display texts of 12 characters; the last input pointer
// read again from setParameter; subnormal numbers out for half a second of
// the silence after a burst; other channel counts after effMainsChanged,
// unannounced; parameter texts though numParams is 0; a 2.4 plug-in with no
// processReplacing; an offset read from heap memory never written; an
// editor that knows its size only once open, drawing in a child window of a
// 32-bit visual with a window of its own over it, as a first run's welcome
// does, and the same raising an X error;
// for the host's own containment, an exit(0) and a SIGHUP raised in the first
// block, an abort in the third block processed at 192 kHz or above (it loads
// and runs at lower rates), and an effClose that never returns.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <thread>

#include "frame/effect_base.h"
#include "frame/text_field.h"

// The same editor, raising an X error on its own connection as it idles.
#if defined(FAULT_X_ERROR)
#define FAULT_ARGB_EDITOR
#endif
#if defined(FAULT_ARGB_EDITOR)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace {

class FaultyEffect : public EffectBase {
public:
#if defined(FAULT_HIDDEN_PARAMS)
    static constexpr VstInt32 kParameters = 0;  // but it answers for parameter 0
#else
    static constexpr VstInt32 kParameters = 1;
#endif
    explicit FaultyEffect(audioMasterCallback host) : EffectBase(host, 1, kParameters) {
        setUniqueId(fourCharCode('P', 'h', 'F', 'a'));
        setNumInputs(2);
        setNumOutputs(2);
#if defined(FAULT_NO_REPLACING)
        getRecord()->processReplacing = nullptr;
#else
        canProcessReplacing(true);
#endif
#if defined(FAULT_UNINITIALISED)
        // Never written: what it holds is whatever the heap held.
        offsets = static_cast<float*>(std::malloc(64 * sizeof(float)));
#endif
#if defined(FAULT_LEAK)
        // Never released: every instance leaves this behind.
        leaked = std::malloc(64);
        std::memset(leaked, 1, 64);
#endif
#if defined(FAULT_EDITOR) || defined(FAULT_FLAT_EDITOR) || defined(FAULT_ARGB_EDITOR)
        setFlag(effFlagsHasEditor, true);
#endif
#if defined(FAULT_CHUNK)
        programsAreChunks(true);
#endif
    }

#if defined(FAULT_UNINITIALISED)
    ~FaultyEffect() override { std::free(offsets); }
#endif

    void setParameter(VstInt32 index, float value) override {
#if defined(FAULT_KEEPS_INPUT)
        // A meter's peak from the last block, read through its input pointer.
        if (lastInput != nullptr) lookedBack = lastInput[0];
#endif
        if (index != 0 || !(value >= 0.0f && value <= 1.0f)) return;
#if defined(FAULT_THREADS)
        // Half-written state the audio thread must never see.
        settingNow = true;
        std::this_thread::yield();
        settingNow = false;
#endif
        level = value;
    }
#if defined(FAULT_RANGE)
    // Twice the stored value: 0..2 instead of 0..1.
    float getParameter(VstInt32 index) override { return index == 0 ? 2.0f * level.load() : 0.0f; }
#else
    float getParameter(VstInt32 index) override { return index == 0 ? level.load() : 0.0f; }
#endif
    void getParameterName(VstInt32 index, char* text) override {
        if (index == 0) copyText(text, "Level", kParameterNameSize);
    }
    void getParameterDisplay(VstInt32 index, char* text) override {
        if (index != 0) return;
#if defined(FAULT_TEXTS)
        // Far past the room a host gives for a display text.
        std::memset(text, 'x', 100);
        text[100] = '\0';
#elif defined(FAULT_LONG_DISPLAY)
        // Within the large buffer a host of 2.4 gives, past the 8 characters.
        copyText(text, "Level 0.5000", 64);
#else
        floatToText(level, text);
#endif
    }
    void getProgramName(char* text) override { copyText(text, "default", 24); }

    void process(float** inputs, float** outputs, VstInt32 frames) override { render(inputs, outputs, frames, false); }
    void processReplacing(float** inputs, float** outputs, VstInt32 frames) override {
        render(inputs, outputs, frames, true);
    }

#if defined(FAULT_CLOSE_HANG)
    void close() override {
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    }
#endif

#if defined(FAULT_CHUNK)
    VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) override {
        if (opcode == effGetChunk && ptr != nullptr) {
            *static_cast<void**>(ptr) = chunk;
            return sizeof chunk;
        }
        if (opcode == effSetChunk) return 0;  // never takes back what it gave
        return EffectBase::dispatcher(opcode, index, value, ptr, opt);
    }
#endif

#if defined(FAULT_LONG_DISPLAY) || defined(FAULT_NO_REPLACING)
    VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) override {
        if (opcode == effGetVstVersion) return 2400;
        return EffectBase::dispatcher(opcode, index, value, ptr, opt);
    }
#endif

#if defined(FAULT_IO_AT_RESUME)
    // Mono in, four out once switched on, and no word to the host.
    void resume() override {
        setNumInputs(1);
        setNumOutputs(4);
    }
#endif

#if defined(FAULT_ARGB_EDITOR)
    VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) override {
        switch (opcode) {
            case effEditGetRect:
                // No size until open, as some toolkits do; then larger than
                // the 640 x 480 a host starts with.
                if (ptr == nullptr || display == nullptr) return 0;
                rect = {0, 0, kHeight, kWidth};
                *static_cast<ERect**>(ptr) = &rect;
                return 1;
            case effEditOpen:
                return openEditor(reinterpret_cast<Window>(ptr)) ? 1 : 0;
            case effEditIdle:
#if defined(FAULT_X_ERROR)
                if (display != nullptr) XMapWindow(display, None);
#endif
                drawEditor();
                return 1;
            case effEditClose:
                closeEditor();
                return 1;
            default:
                return EffectBase::dispatcher(opcode, index, value, ptr, opt);
        }
    }
#endif

#if defined(FAULT_EDITOR) || defined(FAULT_FLAT_EDITOR)
    VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) override {
        if (opcode == effEditGetRect && ptr != nullptr) {
#if defined(FAULT_FLAT_EDITOR)
            rect = {0, 0, 40, 60};  // a size, but it never draws a thing
#endif
            *static_cast<ERect**>(ptr) = &rect;  // 0 x 0
            return 1;
        }
        if (opcode == effEditOpen || opcode == effEditClose || opcode == effEditIdle) return 1;
        return EffectBase::dispatcher(opcode, index, value, ptr, opt);
    }
#endif

private:
#if defined(FAULT_ARGB_EDITOR)
    // The editor's own connection, as a toolkit opens one.
    bool openEditor(Window parent) {
        display = XOpenDisplay(nullptr);
        if (display == nullptr) return false;
        // A server without 32-bit visuals (no Composite) gets the default.
        XVisualInfo info{};
        if (!XMatchVisualInfo(display, DefaultScreen(display), 32, TrueColor, &info)) {
            info.visual = DefaultVisual(display, DefaultScreen(display));
            info.depth = DefaultDepth(display, DefaultScreen(display));
        }
        XSetWindowAttributes attributes{};
        attributes.colormap = XCreateColormap(display, parent, info.visual, AllocNone);
        attributes.background_pixel = 0;
        attributes.border_pixel = 0;
        colormap = attributes.colormap;
        child = XCreateWindow(display, parent, 0, 0, kWidth, kHeight, 0, info.depth, InputOutput, info.visual,
                              CWColormap | CWBackPixel | CWBorderPixel, &attributes);
        context = XCreateGC(display, child, 0, nullptr);
        XMapWindow(display, child);
        // A welcome over the editor's top-left corner, as a first run shows.
        welcome = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, kWidth / 2, kHeight / 2, 0, 0, 0);
        XStoreName(display, welcome, "Welcome");
        XMapRaised(display, welcome);
        drawEditor();
        return true;
    }
    // Opaque red on the left half, opaque blue on the right.
    void drawEditor() {
        if (display == nullptr) return;
        XSetForeground(display, context, 0xffff0000ul);
        XFillRectangle(display, child, context, 0, 0, kWidth / 2, kHeight);
        XSetForeground(display, context, 0xff0000fful);
        XFillRectangle(display, child, context, kWidth / 2, 0, kWidth - kWidth / 2, kHeight);
        XRaiseWindow(display, welcome);
        XSync(display, False);
    }
    void closeEditor() {
        if (display == nullptr) return;
        XFreeGC(display, context);
        XDestroyWindow(display, welcome);
        XDestroyWindow(display, child);
        XFreeColormap(display, colormap);
        XCloseDisplay(display);
        display = nullptr;
    }
    static constexpr int kWidth = 720, kHeight = 500;
    Display* display = nullptr;
    Window child = 0, welcome = 0;
    Colormap colormap = 0;
    GC context{};
#endif

    void render(float** inputs, float** outputs, VstInt32 frames, bool replacing) {
#if defined(FAULT_HANG)
        if (frames == 0)
            for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
#endif
        if (frames <= 0) return;
#if defined(FAULT_EXIT)
        std::exit(0);
#endif
#if defined(FAULT_RATE_CRASH)
        // abort, not a bad pointer: it stays a crash in sanitizer builds.
        if (getSampleRate() >= 192000.0f && ++blocksAtHighRate == 3) std::abort();
#endif
#if defined(FAULT_HANGUP)
        if (!hungUp) {
            hungUp = true;
            std::raise(SIGHUP);
        }
#endif
#if defined(FAULT_SLOW)
        std::this_thread::sleep_for(std::chrono::microseconds(20));
#endif
#if defined(FAULT_DENORMALS)
        bool quiet = true;
        for (int c = 0; c < 2; ++c)
            for (VstInt32 i = 0; i < frames; ++i) quiet = quiet && inputs[c][i] == 0.0f;
        if (!quiet) heardBurst = true;
        if (quiet && heardBurst) {
            // A busy wait, not a sleep: the stall costs time, it does not block.
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(100);
            while (std::chrono::steady_clock::now() < until) {
            }
        }
#endif
#if defined(FAULT_UNWRITTEN)
        // Silence in, nothing written: the outputs keep whatever was there.
        bool silent = true;
        for (int c = 0; c < 2; ++c)
            for (VstInt32 i = 0; i < frames; ++i) silent = silent && inputs[c][i] == 0.0f;
        if (silent && replacing) return;
#endif
#if defined(FAULT_PAST_END)
        // Trusts the announced block size over the frames of this call.
        if (frames < getBlockSize())
            for (int c = 0; c < 2; ++c) outputs[c][frames] = 0.0f;
#endif
#if defined(FAULT_READS_LATE)
        // A look back at the last call's input through the pointer it came in.
        if (lastInput != nullptr) lookedBack = lastInput[0];
        lastInput = inputs[0];
#endif
#if defined(FAULT_KEEPS_INPUT)
        lastInput = inputs[0];
#endif
#if defined(FAULT_BLOCK_STEP)
        // An offset once the block size differs from the first one.
        if (firstFrames == 0) firstFrames = frames;
        const float step = frames != firstFrames ? 0.01f : 0.0f;
#else
        const float step = 0.0f;
#endif
#if defined(FAULT_ALLOCATES)
        // A block-sized scratch buffer from the heap, every block. Volatile,
        // so the compiler cannot do away with the allocation.
        float* volatile scratch = new float[static_cast<std::size_t>(frames)];
        scratch[0] = 0.0f;
#endif
        const float gain = 4.0f * level;
        for (int c = 0; c < 2; ++c)
            for (VstInt32 i = 0; i < frames; ++i) {
                // Twice the input at the default level: the largest floats
                // overflow. Only the faulty variant lets them through.
                float y = gain * inputs[c][i] + step;
#if !defined(FAULT_OVERFLOW)
                if (y > 3e38f) y = 3e38f;
                if (y < -3e38f) y = -3e38f;
#endif
                if (y != y) y = 0.0f;  // a NaN in gives silence out
#if defined(FAULT_UNINITIALISED)
                y += offsets[i % 64];
#endif
#if defined(FAULT_SUBNORMALS)
                // A tail stuck below the smallest normal float.
                if (tailFrames > 0 && y == 0.0f) y = std::numeric_limits<float>::denorm_min() * 3.0f;
#endif
#if defined(FAULT_THREADS)
                if (settingNow) y = std::numeric_limits<float>::quiet_NaN();
#endif
                outputs[c][i] = replacing ? y : outputs[c][i] + y;
            }
#if defined(FAULT_ALLOCATES)
        delete[] scratch;
#endif
#if defined(FAULT_SUBNORMALS)
        bool loud = false;
        for (int c = 0; c < 2; ++c)
            for (VstInt32 i = 0; i < frames; ++i) loud = loud || inputs[c][i] != 0.0f;
        // Half a second at 44100 Hz from the last loud block.
        tailFrames = loud ? 22050 : std::max(0, tailFrames - frames);
#endif
    }

    std::atomic<float> level{0.5f};
    std::atomic<bool> settingNow{false};
    // Each fault uses only some of these.
    [[maybe_unused]] void* leaked = nullptr;
    [[maybe_unused]] ERect rect{0, 0, 0, 0};
    [[maybe_unused]] char chunk[16] = "faulty chunk";
    [[maybe_unused]] VstInt32 firstFrames = 0;
    [[maybe_unused]] bool heardBurst = false;
    [[maybe_unused]] bool hungUp = false;
    [[maybe_unused]] int blocksAtHighRate = 0;
    [[maybe_unused]] const float* lastInput = nullptr;
    [[maybe_unused]] volatile float lookedBack = 0.0f;
    [[maybe_unused]] float* offsets = nullptr;
    [[maybe_unused]] int tailFrames = 0;
};

}  // namespace

EffectBase* createDeliverableEffect(audioMasterCallback host) { return new (std::nothrow) FaultyEffect(host); }

const TextVariant deliverableTextVariant = TextVariant::padded;
