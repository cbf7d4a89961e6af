// Running the plughost binary in tests, and the files it reads and writes.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plughost::testing {

struct Outcome {
    int status = -1;  // exit status; 128 + signal when killed
    std::string out;
    std::string err;
    // With RunOptions::hold: whether the output it waits for came while the
    // rest of the input was held back.
    bool outputWhileHeld = false;
    std::vector<std::string> errLines() const;
};

struct RunOptions {
    std::vector<std::pair<std::string, std::string>> environment;  // set on top of ours
    bool stderrOnTerminal = false;
    std::vector<int> ignoredSignals = {};           // ignored before plughost starts, as nohup does
    std::optional<std::string> standardInput = {};  // bytes fed through a pipe (else /dev/null)
    // Standard output: a regular file, a pipe, or a pipe whose reader is gone.
    enum class Output { file, pipe, closedPipe } standardOutput = Output::file;
    // With standardInput and a piped standard output: only the first
    // inputBytes go in until outputBytes have come out (a minute at most),
    // then whileHeld runs with plughost's process id, and the rest follows.
    struct Hold {
        std::size_t inputBytes = 0;
        std::size_t outputBytes = 0;
        std::function<void(int)> whileHeld;
    };
    std::optional<Hold> hold = {};
};

// Whether this machine can give a child a pseudo-terminal.
bool terminalsAvailable();

// The command that starts plughost: a cross build's runs under the emulator
// its tests run under.
inline constexpr const char* kPlughostLaunch[] = {PLUGHOST_LAUNCH PLUGHOST_BINARY};

Outcome runPlughost(const std::vector<std::string>& arguments, const RunOptions& options = {});

// A fresh folder, removed with everything in it at the end of the test.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    std::string path(const std::string& name) const { return folder + "/" + name; }
    const std::string& root() const { return folder; }
    // Every entry of the folder, hidden ones too.
    std::vector<std::string> entries() const;

private:
    std::string folder;
};

struct Audio {
    int sampleRate = 0;
    int format = 0;
    std::vector<std::vector<float>> channels;
    std::size_t frames() const { return channels.empty() ? 0 : channels[0].size(); }
};

// Writes float WAV unless a libsndfile format is given.
void writeAudio(const std::string& path, const std::vector<std::vector<float>>& channels, int sampleRate,
                int format = 0);
Audio readAudio(const std::string& path);

std::string readText(const std::string& path);
void writeText(const std::string& path, const std::string& text);

std::string nuloPath();
std::string probePath();
std::string brokenPath(const std::string& name);
// A routing test plug-in: "mono_to_stereo", "splitter", "delay" and so on.
std::string routingPath(const std::string& kind);
// The instrument test plug-in: MIDI in, two outputs, no inputs.
std::string instrumentPath();
// One of this build's effects by its file name ("Ketterhollow Quorim").
std::string effectPath(const std::string& name);
bool haveNulo();

// What Nulo gives for one channel at unity gain, computed as its filter does.
std::vector<float> nuloExpected(const std::vector<float>& input);

// Lines of the probe's record that start with a word.
std::vector<std::string> linesStartingWith(const std::string& log, const std::string& word);

}  // namespace plughost::testing
