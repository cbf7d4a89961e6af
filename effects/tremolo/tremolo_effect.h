// UNDULIX: a stereo tremolo and auto-panner. A low-frequency oscillator moves
// the gain of both channels together (tremolo) or in opposite directions
// (auto-pan), at a free rate or a note value locked to the host's tempo, and
// can restart at a chosen phase at every bar start of the host's transport.
#pragma once

#include <atomic>
#include <cstddef>
#include <optional>

#include "effects/tremolo/tremolo_oscillator.h"
#include "frame/extended_effect.h"
#include "frame/frame_loop.h"

class TremoloEditor;

// Each parameter value is handed between threads as one 32-bit atomic,
// without a lock.
static_assert(std::atomic<float>::is_always_lock_free && sizeof(std::atomic<float>) == 4,
              "parameter values are single lock-free 32-bit floats");

class TremoloEffect : public ExtendedEffect {
public:
    enum Parameter : VstInt32 {
        kFreqNote,
        kOscWave,
        kTempoSync,
        kBarSync,
        kDepth,
        kLevel,
        kResetTo,
        kTremPan,
        kParameterCount,
    };
    static constexpr VstInt32 kProgramCount = 2;
    static constexpr std::size_t kProgramNameSize = 24;

    TremoloEffect(audioMasterCallback host, VstInt32 uniqueId);

    // Host values are clamped to 0..1 and NaN is ignored, as in every effect
    // of the suite, so the oscillator only ever sees finite rates.
    void setParameter(VstInt32 index, float value) override;
    float getParameter(VstInt32 index) override;
    VstInt32 getProgram() override;
    void setProgram(VstInt32 program) override;
    void setProgramName(char* text) override;
    void getProgramName(char* text) override;
    void getParameterName(VstInt32 index, char* text) override;
    void getParameterLabel(VstInt32 index, char* text) override;
    void getParameterDisplay(VstInt32 index, char* text) override;
    ParameterFigure parameterFigure(VstInt32 index) override;
    void process(float** inputs, float** outputs, VstInt32 sampleFrames) override;
    void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) override;
    void suspend() override {}
    void resume() override;

    bool copyProgram(VstInt32 destination) override;
    VstInt32 processEvents(VstEvents* events) override;
    VstInt32 canDo(char* capability) override;
    bool getInputProperties(VstInt32 index, VstPinProperties* properties) override;
    bool getOutputProperties(VstInt32 index, VstPinProperties* properties) override;
    bool getEffectName(char* text) override;
    bool getProductString(char* text) override;
    bool getVendorString(char* text) override;
    VstInt32 getVendorVersion() override { return 100; }
    VstInt32 getPlugCategory() override { return kPlugCategEffect; }

protected:
    // True on the frame at which the host's song position reaches the
    // start of a bar.
    virtual bool barStart();
    virtual void onOffText(float value, char* text);
    virtual void modeText(float value, char* text);

private:
    struct TremoloProgram {
        std::atomic<float> values[kParameterCount];
        char name[kProgramNameSize];
    };
    // The parameter values a block is processed with, read once at its start.
    struct Settings {
        float values[kParameterCount];
        float of(Parameter index) const { return values[index]; }
        bool synchronised() const { return of(kTempoSync) >= 0.5f; }
        // The oscillator's rate: Hz when free, the "FreqNote" value when synchronised.
        float oscillatorRate() const { return synchronised() ? of(kFreqNote) : of(kFreqNote) * 30.0f; }
    };
    Settings currentSettings() const {
        Settings settings;
        for (int i = 0; i < kParameterCount; ++i) settings.values[i] = value(static_cast<Parameter>(i));
        return settings;
    }
    // Inlined into the render loops.
    // The oscillator's value for the next frame, after the tempo query and
    // bar restart due on it.
    [[gnu::always_inline]] inline float modulationFrame(const Settings& settings);
    // The oscillator's values for the next count frames, as count calls of
    // modulationFrame would give them.
    void modulationPiece(const Settings& settings, float* modulation, VstInt32 count);
    // One frame of audio through the gains of modulation value m.
    [[gnu::always_inline]] inline StereoSample modulatedFrame(const Settings& settings, float m, float inLeft,
                                                              float inRight);
    void render(float** inputs, float** outputs, VstInt32 sampleFrames, Write write);
    float value(Parameter index) const { return currentValues[index].load(std::memory_order_relaxed); }
    TremoloProgram& currentProgram() { return programs[getProgram()]; }
    void buildOscillator();
    void applyMidi(const char* data);
    void notifyEditor(VstInt32 index, float value);

    // Parameter values are written by the host's threads and read by the
    // audio thread: each is one atomic float.
    TremoloProgram programs[kProgramCount];
    std::atomic<float> currentValues[kParameterCount];
    std::atomic<VstInt32> programIndex{0};
    float oscillatorSampleRate = 44100.0f;
    float tempo = 125.0f;  // beats per minute
    RandomSource random;
    std::optional<TremoloOscillator> oscillator;
    // The waveform the oscillator last used, for the display thread.
    std::atomic<int32_t> waveformInUse{kSine};
    int32_t barHoldOff = 0;         // frames left before the next bar test
    int32_t tempoCountdown = 1024;  // frames left before the next tempo query
    bool firstBarSeen = false;
    // Owned through the frame's editor slot; null when it could not be made.
    TremoloEditor* tremoloEditor = nullptr;
};
