// What the Ketterhollow effects share: two inputs and two outputs, one program
// named "default", a table of parameters each held in a ParameterRamp, the
// frame counter their DC blockers use, and a suspend that ends every glide
// where it stands. Their per-frame loop is renderFrames (frame/frame_loop.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "effectlib/parameter_display.h"
#include "effectlib/parameter_ramp.h"
#include "frame/effect_base.h"
#include "frame/frame_loop.h"

// Glide length of every smoothed parameter, in samples.
constexpr int32_t kGlideSteps = 16384;

struct ParameterInfo {
    const char* name;
    const char* label;
    float initial;
    int32_t rampSteps;  // kGlideSteps, or 0 for a value that applies at once
    ParameterDisplay display;
};

class KetterhollowEffect : public EffectBase {
public:
    static constexpr int32_t kMaxParameters = 6;
    static constexpr std::size_t kProgramNameSize = 32;

    // Host values are clamped to 0..1 and NaN is ignored, so nothing outside
    // the range the arithmetic was made for reaches it.
    void setParameter(VstInt32 index, float value) override;
    float getParameter(VstInt32 index) override;
    void getParameterName(VstInt32 index, char* text) override;
    void getParameterLabel(VstInt32 index, char* text) override;
    // Shows the value getParameter returns as the row's display says.
    void getParameterDisplay(VstInt32 index, char* text) override;
    void setProgramName(char* text) override;
    void getProgramName(char* text) override;
    void suspend() override;
    // The figure the row's display shows.
    ParameterFigure parameterFigure(VstInt32 index) override;

protected:
    template <std::size_t N>
    KetterhollowEffect(audioMasterCallback host, VstInt32 uniqueId, const ParameterInfo (&table)[N])
        : KetterhollowEffect(host, uniqueId, table, static_cast<VstInt32>(N)) {
        static_assert(N >= 1 && N <= kMaxParameters, "parameter table size");
    }

    bool isParameter(VstInt32 index) const { return index >= 0 && index < numParams; }

    // The display of a row whose kind is custom; any thread may call it.
    virtual void customParameterDisplay(VstInt32 /*index*/, float /*value*/, char* /*text*/) {}
    // The figure of a row whose kind is custom; any thread may call it.
    virtual ParameterFigure customParameterFigure(VstInt32 /*index*/) { return ParameterFigure::linear(1.0); }
    ParameterRamp& ramp(VstInt32 index) { return *ramps[index]; }

    // Counts frames since creation or the last suspend; stays positive
    // however long the effect runs.
    void advanceFrameCounter() {
        if (frameCounter < INT32_MAX) ++frameCounter;
    }

    int32_t frameCounter = 0;

private:
    KetterhollowEffect(audioMasterCallback host, VstInt32 uniqueId, const ParameterInfo* table, VstInt32 count);

    const ParameterInfo* parameters;
    std::optional<ParameterRamp> ramps[kMaxParameters];
    char programName[kProgramNameSize] = "default";
};
