// The commands of plughost, each with the options its command line gives it.
// Each returns the exit status or throws UsageError / Failure.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace plughost {

struct InfoOptions {
    std::string plugin;
    bool json = false;
    std::optional<int> program;           // --program, selected first
    std::string preset;                   // --preset, applied next
    std::vector<std::string> parameters;  // --param NAME=VALUE, last
    std::string savePreset;               // --save-preset: .fxp or .fxb
};

struct ListOptions {
    std::vector<std::string> folders;
    bool json = false;
    double timeoutSeconds = 10.0;
};

// Options that name one plug-in of a chain take "N:" before their value
// (N from 1); without it they are for the first.
struct RenderOptions {
    std::vector<std::string> plugins;  // in the order the audio goes through them
    std::string input;                 // "" for a render without an input file
    std::string output;
    std::string length;  // --length, of a render without an input file
    std::vector<std::string> parameters;
    std::vector<std::string> automations;
    std::vector<std::string> controlChanges;
    std::vector<std::string> programChanges;
    std::string midiFile;
    std::vector<std::string> presets;
    std::vector<std::string> programs;
    int blockSize = 512;
    std::optional<double> sampleRate;
    std::string tail;
    std::string format;
    std::string type;      // --type: the output's container, for "-" or to override OUT's extension
    std::string rawInput;  // --raw-input RATE:CHANNELS: IN is headerless float samples
    std::optional<double> tempo;
    std::string timeSignature;
    bool accumulate = false;
    bool zeroNonFinite = false;
    std::vector<std::string> channels;  // --channels: "", "mix" or "1,2"
    std::string sideChain;              // --sidechain: a file for the side-chain inputs
    std::string sideChainPins;          // --sidechain-pins: "3,4", the inputs it feeds
    bool latencyCompensation = true;
    std::string preroll;  // --preroll: silence before the input, "" for the default
    std::string gain;     // --gain: dB applied to the output
    bool normalize = false;
    bool quiet = false;
};

struct BenchOptions {
    std::vector<std::string> plugins;
    double seconds = 10.0;
    double sampleRate = 44100.0;
    int blockSize = 512;
    int repeats = 5;
    std::vector<std::string> parameters;  // NAME=VALUE, set on every plug-in before measuring
    std::string glide;                    // a parameter set anew at every block, or empty
    bool json = false;
};

struct ValidateOptions {
    std::vector<std::string> plugins;
    int strictness = 5;
    double seconds = 60.0;  // time limit of each check
    std::vector<std::string> only;
    bool json = false;
};

struct EditOptions {
    std::string plugin;
    std::vector<std::string> parameters;
    std::string presetFile;
};

struct ScreenshotOptions {
    std::string plugin;
    std::string output;
    std::vector<std::string> parameters;
    std::vector<std::string> clicks;
    bool printSize = false;
};

int runInfo(const InfoOptions& options);
int runList(const ListOptions& options);
int runRender(const RenderOptions& options);
int runBench(const BenchOptions& options);
int runValidate(const ValidateOptions& options);
int runEdit(const EditOptions& options);
int runScreenshot(const ScreenshotOptions& options);

// What runs once the command line has been read: the command's exit status.
using CommandAction = std::function<int()>;

// Each command adds its options to its own parser and says what then runs.
CommandAction defineInfo(CLI::App& command);
CommandAction defineList(CLI::App& command);
CommandAction defineRender(CLI::App& command);
CommandAction defineBench(CLI::App& command);
CommandAction defineValidate(CLI::App& command);
CommandAction defineEdit(CLI::App& command);
CommandAction defineScreenshot(CLI::App& command);

// One row of the command table, from which the command line and its help are
// built.
struct Command {
    const char* name;
    const char* summary;
    CommandAction (*define)(CLI::App& command);
};

// Every command, in the order the help lists them.
const std::vector<Command>& commandTable();

}  // namespace plughost
