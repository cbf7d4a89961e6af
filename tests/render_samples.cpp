// Renders fixed signals through every shipped plug-in, in process and through
// the binary interface, and writes the raw float samples: the same program
// built for two processors shows whether they give the same samples (no
// child processes, so it runs under an emulator that cannot fork).
//   render_samples DEMO.wav OUT_FOLDER
// writes OUT_FOLDER/<plug-in>, <variant>.f32: left and right interleaved.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/plugtest.h"

using namespace plugtest;

namespace {

struct Signal {
    float rate;
    std::vector<float> left, right;
};

// A 16-bit PCM stereo WAV file, as tools/make_demo_sound.py writes it.
Signal readWav(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto word = [&](std::size_t at, int size) {
        uint32_t value = 0;
        for (int i = size - 1; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
        return value;
    };
    Signal signal{0.0f, {}, {}};
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::string kind(bytes.data() + at, 4);
        const uint32_t size = word(at + 4, 4);
        if (kind == "fmt ") signal.rate = static_cast<float>(word(at + 12, 4));
        if (kind == "data") {
            for (std::size_t n = at + 8; n + 4 <= at + 8 + size && n + 4 <= bytes.size(); n += 4) {
                signal.left.push_back(static_cast<float>(static_cast<int16_t>(word(n, 2))) / 32768.0f);
                signal.right.push_back(static_cast<float>(static_cast<int16_t>(word(n + 2, 2))) / 32768.0f);
            }
        }
        at += 8 + size + (size & 1);
    }
    return signal;
}

// Three seconds of full-scale noise, then two of silence, where decaying
// states turn subnormal.
Signal noiseSignal() {
    const std::size_t frames = 3 * 48000, quiet = 2 * 48000;
    Signal signal{48000.0f, noise(frames, 27), noise(frames, 28)};
    signal.left.resize(frames + quiet, 0.0f);
    signal.right.resize(frames + quiet, 0.0f);
    return signal;
}

VstInt32 parameterNamed(Effect& effect, const std::string& name) {
    for (VstInt32 i = 0; i < effect->numParams; ++i)
        if (effect.parameterName(i) == name) return i;
    return -1;
}

struct Change {
    double seconds;  // applied at the first block starting at or after it
    float value;
};

void render(const std::string& deliverable, const Signal& signal, VstInt32 parameter,
            const std::vector<Change>& changes, const std::string& out) {
    Library library(deliverable);
    TestHost host;
    Effect effect(library, host);
    effect.setSampleRate(signal.rate);
    effect.dispatch(effSetBlockSize, 0, 512);
    effect.resume();
    std::vector<float> interleaved;
    std::size_t next = 0;
    for (std::size_t start = 0; start < signal.left.size(); start += 512) {
        while (next < changes.size() && changes[next].seconds * signal.rate <= static_cast<double>(start))
            effect.setParameter(parameter, changes[next++].value);
        const std::size_t end = std::min(start + 512, signal.left.size());
        const auto block = effect.processReplacing({signal.left.begin() + start, signal.left.begin() + end},
                                                   {signal.right.begin() + start, signal.right.begin() + end});
        for (std::size_t n = 0; n < block.left.size(); ++n) {
            interleaved.push_back(block.left[n]);
            interleaved.push_back(block.right[n]);
        }
    }
    std::ofstream file(out, std::ios::binary);
    file.write(reinterpret_cast<const char*>(interleaved.data()),
               static_cast<std::streamsize>(interleaved.size() * sizeof(float)));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: render_samples DEMO.wav OUT_FOLDER\n");
        return 2;
    }
    const Signal demo = readWav(argv[1]), noisy = noiseSignal();
    if (demo.left.empty()) {
        std::fprintf(stderr, "render_samples: no samples in %s\n", argv[1]);
        return 1;
    }
    const std::string folder = argv[2];
    const std::vector<Change> moving = {{0.0, 0.2f}, {0.5, 0.9f}, {1.5, 0.35f}, {3.2, 0.7f}};
    const char* deliverables[] = {"Ketterhollow Fyrel",      "Ketterhollow Kerbo",   "Ketterhollow Nulo",
                                  "Ketterhollow Plenathrix", "Ketterhollow Quorim",  "Ketterhollow Tessur",
                                  "Ketterhollow Tivenn",     "Ketterhollow Zephrin", "UNDULIX"};
    for (const std::string name : deliverables) {
        render(name, demo, 0, {}, folder + "/" + name + ", demo.f32");
        render(name, noisy, 0, {}, folder + "/" + name + ", noise.f32");
        render(name, noisy, 0, moving, folder + "/" + name + ", noise, first parameter moving.f32");
    }
    // The curves and waves the defaults leave out: Fyrel's Squash and
    // Saturate (a sine per sample), UNDULIX's saw and square.
    const auto variant = [&](const std::string& name, const Signal& signal, const std::string& parameterName,
                             float value, const std::string& label) {
        Library library(name);
        TestHost host;
        Effect effect(library, host);
        const VstInt32 index = parameterNamed(effect, parameterName);
        if (index < 0) {
            std::fprintf(stderr, "render_samples: %s has no parameter %s\n", name.c_str(), parameterName.c_str());
            return false;
        }
        render(name, signal, index, {{0.0, value}}, folder + "/" + name + ", " + label + ".f32");
        return true;
    };
    const bool found = variant("Ketterhollow Fyrel", noisy, "Type", 1.0f, "Saturate") &&
                       variant("Ketterhollow Fyrel", noisy, "Type", 0.5f, "Squash") &&
                       variant("UNDULIX", demo, "Osc Wave", 0.4f, "saw") &&
                       variant("UNDULIX", demo, "Osc Wave", 0.75f, "square");
    return found ? 0 : 1;
}
