/*
 * Runs the plughost binary as a child process with chosen wiring for standard input, output and
 * error, and collects its exit status and what it wrote, alongside helpers for temporary folders,
 * audio and text files, test plug-in paths and Nulo's expected output. runPlughost forks, and the
 * child sets up its descriptors and environment and then execs kPlughostLaunch followed by the
 * arguments. The parent feeds input on one thread, drains a piped standard output on another, and
 * reads a terminal's standard error itself before it waits and joins. Output captured in files is
 * read only after the child has ended, from a TempFolder removed when runPlughost returns.
 */
#include "plughost_testing.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace plughost::testing {

namespace fs = std::filesystem;

// Splits err at each newline, so a trailing newline adds no empty last line.
std::vector<std::string> Outcome::errLines() const {
    std::vector<std::string> lines;
    std::istringstream stream(err);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

bool terminalsAvailable() {
    int master = -1, slave = -1;
    // Only probes: both ends are closed again at once, and the result is true only when openpty
    // succeeds.
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return false;
    close(master);
    close(slave);
    return true;
}

Outcome runPlughost(const std::vector<std::string>& arguments, const RunOptions& options) {
    // Holds the out and err files and the child's cache, and is removed on return, after those
    // files have been read.
    TempFolder capture;
    const std::string outPath = capture.path("out"), errPath = capture.path("err");
    int master = -1, slave = -1;
    if (options.stderrOnTerminal && openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    // Both pipe and closedPipe need a pipe; only file mode writes standard output into the capture
    // folder.
    const bool outToPipe = options.standardOutput != RunOptions::Output::file;
    int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1};
    if ((options.standardInput && pipe(inPipe) != 0) || (outToPipe && pipe(outPipe) != 0))
        throw std::runtime_error("pipe failed");
    // A child that stops reading must not end this process.
    if (options.standardInput) signal(SIGPIPE, SIG_IGN);
    const pid_t child = fork();
    if (child == 0) {
        const int out = outToPipe ? outPipe[1] : open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = options.stderrOnTerminal ? slave : open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int in = options.standardInput ? inPipe[0] : open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // Closing the child's copy of inPipe[1] is what lets plughost see end of input once the
        // feeder closes its own. Ends numbered 0 to 2 are kept because dup2 may just have placed
        // them.
        for (int end : {inPipe[0], inPipe[1], outPipe[0], outPipe[1]})
            if (end > 2) close(end);
        // The parent may have ignored SIGPIPE, and an ignored signal stays ignored across execv,
        // so the default comes back here. ignoredSignals below can still ignore it again.
        signal(SIGPIPE, SIG_DFL);
        if (master >= 0) close(master);
        // A cache of its own, so no run reads what another left, nor the user's.
        setenv("XDG_CACHE_HOME", capture.path("cache").c_str(), 1);
        // The machine's own plug-ins stay out unless a test names folders.
        setenv("VST_PATH", "/nonexistent", 1);
        setenv("LV2_PATH", "/nonexistent", 1);
        // Applied after the defaults above, so a test can replace XDG_CACHE_HOME, VST_PATH or
        // LV2_PATH.
        for (const auto& [name, value] : options.environment) setenv(name.c_str(), value.c_str(), 1);
        for (int signalNumber : options.ignoredSignals) signal(signalNumber, SIG_IGN);
        std::vector<char*> argv;
        // execv does not search PATH, so the first launch word must be a path.
        for (const char* word : kPlughostLaunch) argv.push_back(const_cast<char*>(word));
        for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // 127 when execv fails; _exit skips the atexit handlers and stdio buffers copied from the
        // test process.
        _exit(127);
    }
    Outcome run;
    // Without closing outPipe[1] here, the drainer's read would never reach end of file.
    for (int end : {inPipe[0], outPipe[1]})
        if (end >= 0) close(end);
    // With the only read end gone, plughost's writes fail with EPIPE or raise SIGPIPE.
    if (options.standardOutput == RunOptions::Output::closedPipe) close(outPipe[0]);
    std::thread feeder, drainer;
    std::mutex outMutex;
    std::condition_variable outGrew;
    bool outEnded = false;
    // Loops over partial writes of bytes[from, to); false once a write fails or writes nothing,
    // which with SIGPIPE ignored is how a child that stopped reading shows.
    const auto feed = [&](const std::string& bytes, std::size_t from, std::size_t to) {
        for (std::size_t at = from; at < to;) {
            const ssize_t put = write(inPipe[1], bytes.data() + at, to - at);
            if (put <= 0) return false;
            at += static_cast<std::size_t>(put);
        }
        return true;
    };
    if (options.standardInput)
        feeder = std::thread([&] {
            const std::string& bytes = *options.standardInput;
            std::size_t held = 0;
            // The drainer that grows run.out exists only for Output::pipe, so with other outputs
            // and a nonzero outputBytes this waits the full minute.
            if (options.hold) {
                // With 1000 input bytes and inputBytes 4096, all 1000 go at once. If that write
                // fails, held becomes the whole size so nothing more is written.
                held = std::min(options.hold->inputBytes, bytes.size());
                if (!feed(bytes, 0, held)) held = bytes.size();
                std::unique_lock<std::mutex> lock(outMutex);
                // Bounded only so that a render that waits for all of its
                // input fails instead of hanging.
                outGrew.wait_for(lock, std::chrono::minutes(1),
                                 [&] { return outEnded || run.out.size() >= options.hold->outputBytes; });
                // True only when the threshold was reached, not when output ended or the minute
                // ran out.
                run.outputWhileHeld = run.out.size() >= options.hold->outputBytes;
                lock.unlock();
                // Runs after the lock is released, so the drainer keeps appending while the
                // callback acts on the process id.
                if (options.hold->whileHeld) options.hold->whileHeld(child);
            }
            feed(bytes, held, bytes.size());
            close(inPipe[1]);
        });
    if (options.standardOutput == RunOptions::Output::pipe)
        drainer = std::thread([&] {
            char buffer[4096];
            // Appends under outMutex because the feeder reads run.out.size() while waiting.
            for (ssize_t count; (count = read(outPipe[0], buffer, sizeof buffer)) > 0;) {
                const std::lock_guard<std::mutex> lock(outMutex);
                run.out.append(buffer, static_cast<std::size_t>(count));
                outGrew.notify_all();
            }
            const std::lock_guard<std::mutex> lock(outMutex);
            // Lets a held feeder stop waiting when the output ends short of outputBytes.
            outEnded = true;
            outGrew.notify_all();
            close(outPipe[0]);
        });
    if (options.stderrOnTerminal) {
        // Only once this copy of the slave is closed can the read below end when the child closes
        // the terminal. Reading before waitpid keeps a full terminal buffer from blocking the
        // child.
        close(slave);
        char buffer[4096];
        for (;;) {
            const ssize_t count = read(master, buffer, sizeof buffer);
            if (count <= 0) break;  // EIO once the child has closed the terminal
            run.err.append(buffer, static_cast<std::size_t>(count));
        }
        close(master);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (feeder.joinable()) feeder.join();
    if (drainer.joinable()) drainer.join();
    // A plain exit of 3 gives 3, and death by signal 9 gives 137.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (!outToPipe) run.out = readText(outPath);
    if (!options.stderrOnTerminal) run.err = readText(errPath);
    return run;
}

TempFolder::TempFolder() {
    const char* base = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp. mkdtemp fills in the XXXXXX in place, hence the
    // mutable string.
    std::string pattern = std::string(base != nullptr && *base ? base : "/tmp") + "/plughost-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    folder = pattern;
}

TempFolder::~TempFolder() {
    std::error_code error;
    // The error_code overload keeps the destructor from throwing when removal fails.
    fs::remove_all(folder, error);
}

std::vector<std::string> TempFolder::entries() const {
    std::vector<std::string> names;
    // Names only, without "." and "..", in no set order.
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    return names;
}

void writeAudio(const std::string& path, const std::vector<std::vector<float>>& channels, int sampleRate, int format) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = static_cast<int>(channels.size());
    info.format = format != 0 ? format : (SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) throw std::runtime_error("cannot write " + path);
    // The first channel sets the frame count, so channels must be nonempty and every channel at
    // least that long.
    const std::size_t frames = channels[0].size();
    std::vector<float> interleaved(frames * channels.size());
    for (std::size_t i = 0; i < frames; ++i)
        for (std::size_t c = 0; c < channels.size(); ++c) interleaved[i * channels.size() + c] = channels[c][i];
    sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(frames));
    sf_close(file);
}

Audio readAudio(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) throw std::runtime_error("cannot read " + path);
    Audio audio;
    audio.sampleRate = info.samplerate;
    audio.format = info.format;
    audio.channels.resize(static_cast<std::size_t>(info.channels));
    // Read to the end rather than trusting the header: an empty FLAC stream
    // gives its length as unknown.
    std::vector<float> block(1024 * audio.channels.size());
    // Up to 1024 interleaved frames per read, spread back into per-channel vectors.
    for (sf_count_t count; (count = sf_readf_float(file, block.data(), 1024)) > 0;)
        for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i)
            for (std::size_t c = 0; c < audio.channels.size(); ++c)
                audio.channels[c].push_back(block[i * audio.channels.size() + c]);
    sf_close(file);
    return audio;
}

std::string readText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    // A file that cannot be opened gives an empty string.
    text << file.rdbuf();
    return text.str();
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary);
    // Creates the file or truncates an existing one.
    file << text;
}

std::string nuloPath() { return std::string(SUITE_PLUGIN_DIR) + "/Ketterhollow Nulo.so"; }
std::string probePath() { return std::string(PLUGHOST_PROBE_DIR) + "/Plughost Probe.so"; }
std::string brokenPath(const std::string& name) { return std::string(PLUGHOST_BROKEN_DIR) + "/" + name + ".so"; }
std::string routingPath(const std::string& kind) {
    return std::string(PLUGHOST_ROUTING_DIR) + "/Routing " + kind + ".so";
}
std::string instrumentPath() { return std::string(PLUGHOST_INSTRUMENT_DIR) + "/Plughost Instrument.so"; }
std::string effectPath(const std::string& name) { return std::string(SUITE_PLUGIN_DIR) + "/" + name + ".so"; }
// Lets tests skip when the Nulo plug-in has not been built.
bool haveNulo() { return fs::exists(nuloPath()); }

std::vector<float> nuloExpected(const std::vector<float>& input) {
    std::vector<float> output;
    float previousInput = 0.0f, previousOutput = 0.0f;
    for (float x : input) {
        // y[n] = 0.9999 * y[n-1] + x[n] - x[n-1], starting from zero, in double and rounded to
        // float each step. Input {1, 1} gives {1, 0.9999}.
        const double y = ((0.9999 * previousOutput) + x) - previousInput;
        previousInput = x;
        previousOutput = static_cast<float>(y);
        output.push_back(static_cast<float>(y));
    }
    return output;
}

std::vector<std::string> linesStartingWith(const std::string& log, const std::string& word) {
    std::vector<std::string> lines;
    std::istringstream stream(log);
    for (std::string line; std::getline(stream, line);)
        if (line.compare(0, word.size() + 1, word + " ") == 0) lines.push_back(line);
    return lines;
}

}  // namespace plughost::testing
