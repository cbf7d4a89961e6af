// What plughost tells a plug-in through the host callback: its version,
// the sample rate and block size, a running transport, and which of its
// requests it heard (MIDI wanted, automation, edits).
#pragma once

#include <atomic>
#include <cstdint>

#include "frame/vst2.h"
#include "hostkit/host_callback.h"
#include "midi/transport.h"

namespace plughost {

class Host : public hostkit::HostHandler {
public:
    static constexpr VstIntPtr kVersion = hostkit::kHostVersion;

    Host() { setPosition(0); }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Both take effect in the time info from the next setPosition on.
    void setSampleRate(double rate) { sampleRate = rate; }
    void setBlockSize(int32_t size) { blockSize = size; }
    void setTransport(const Transport& newTransport) { transport = newTransport; }
    // Where the render's first block starts (below 0 with a pre-roll).
    void setStartPosition(int64_t samplePos) { startPosition = samplePos; }
    // Moves the transport to the block that starts at samplePos.
    void setPosition(int64_t samplePos);

    double getSampleRate() const { return sampleRate; }
    const Transport& getTransport() const { return transport; }
    bool midiWanted() const { return wantsMidi.load(); }
    int automationCount() const { return automations.load(); }
    // How often the plug-in said its delay or channels changed
    // (audioMasterIOChanged).
    int ioChangeCount() const { return ioChanges.load(); }

    // Any thread the plug-in calls from; takes no lock and allocates nothing.
    VstIntPtr respond(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) override;

private:
    double sampleRate = 44100.0;
    int32_t blockSize = 512;
    int64_t startPosition = 0;
    Transport transport;
    VstTimeInfo timeInfo{};
    std::atomic<bool> wantsMidi{false};
    std::atomic<int> automations{0};
    std::atomic<int> ioChanges{0};
};

}  // namespace plughost
