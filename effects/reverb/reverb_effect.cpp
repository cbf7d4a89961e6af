#include "effects/reverb/reverb_effect.h"

#include <cmath>

#include "effectlib/gain_laws.h"
#include "frame/text_field.h"

namespace {

struct RoomModel {
    const char* name;
    float roomSize;
    float width;
    float kneeThreshold;
    float kneeLevel;
};

const RoomModel kRoomModels[] = {
    {"Classic", 0.916936f, 1.0f, 0.00001f, 0.2f}, {"Antechamber", 0.005f, 1.0f, 0.5f, 0.95f},
    {"ThroneRoom", 0.5f, 3.0f, 0.00001f, 0.5f},   {"Grand Hall", 1.0001f, 0.8f, 0.00001f, 0.45f},
    {"Refectory", 0.000001f, 0.0f, 1.0f, 1.0f},   {"Solarium", 0.444f, 2.3f, 0.2f, 0.65f},
    {"Library", 0.01f, -5.0f, 0.00001f, 0.1f},    {"Dungeon", 0.0f, -15.0f, 0.00001f, 0.3f},
    {"Ballroom", 0.2f, -25.0f, 0.00001f, 0.1f},   {"Catacombs", 1.0f, -8.0f, 0.00001f, 0.2f},
};
constexpr int32_t kLastModel = static_cast<int32_t>(sizeof kRoomModels / sizeof kRoomModels[0]) - 1;

// Each model covers a ninth of 0..1; the last is reached only at 1.0 (and a
// little above). Values whose ninth falls outside the table, NaN included,
// select the first model, and the display names the model in use.
int32_t roomModelIndex(float value) {
    const double ninth = std::floor(static_cast<double>(value) * 9.0);
    return ninth >= 0.0 && ninth <= kLastModel ? static_cast<int32_t>(ninth) : 0;
}

const char* roomModelName(float value) { return kRoomModels[roomModelIndex(value)].name; }

const ParameterInfo kParameters[] = {
    {"Dry Level", "dB", 0.4375f, kGlideSteps, ParameterDisplay::gainOrMute(kSpan48)},
    {"Depth", "%", 0.5f, kGlideSteps, ParameterDisplay::percent()},
    {"Brightness", "%", 0.5f, kGlideSteps, ParameterDisplay::percent()},
    // Held apart from the ramps, see modelValue.
    {"Model", "", 0.0f, 0, ParameterDisplay::namedList(roomModelName)},
};

}  // namespace

ReverbEffect::ReverbEffect(audioMasterCallback host, VstInt32 uniqueId)
    : KetterhollowEffect(host, uniqueId, kParameters) {
    engine.setWetLevel(1.0f);
    applyModel(roomModelIndex(modelValue.load()));
}

void ReverbEffect::setParameter(VstInt32 index, float value) {
    if (index != kModel) {
        KetterhollowEffect::setParameter(index, value);
        return;
    }
    // Stored as received so the host reads back what it set; only NaN,
    // which no host can mean, is ignored.
    if (!std::isnan(value)) modelValue.store(value, std::memory_order_relaxed);
}

float ReverbEffect::getParameter(VstInt32 index) {
    return index == kModel ? modelValue.load(std::memory_order_relaxed) : KetterhollowEffect::getParameter(index);
}

void ReverbEffect::applyModel(int32_t index) {
    const RoomModel& model = kRoomModels[index];
    engine.setRoomSize(model.roomSize);
    engine.setWidth(model.width);
    engine.setKneeThreshold(model.kneeThreshold);
    engine.setKneeLevel(model.kneeLevel);
    appliedModel = index;
}

void ReverbEffect::applyRequestedModel() {
    const int32_t requested = roomModelIndex(modelValue.load(std::memory_order_relaxed));
    if (requested != appliedModel) applyModel(requested);
}

void ReverbEffect::process(float** inputs, float** outputs, VstInt32 sampleFrames) {
    render(inputs, outputs, sampleFrames, Write::add);
}

void ReverbEffect::processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) {
    render(inputs, outputs, sampleFrames, Write::replace);
}

void ReverbEffect::render(float** inputs, float** outputs, VstInt32 sampleFrames, Write write) {
    applyRequestedModel();
    engine.processBlock(inputs, outputs, sampleFrames, ramps(), write);
}
