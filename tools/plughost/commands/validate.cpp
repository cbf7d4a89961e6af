// plughost validate: runs the checks of validate.h on each plug-in, every
// check in a child process of its own with a time limit, two at a time where
// the machine has the cores, and reports pass, fail or not applicable with a
// one-line reason.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "cli/errors.h"
#include "cli/text.h"
#include "commands/commands.h"
#include "formats/lv2/lv2_format.h"
#include "plugin/plugin_search.h"
#include "process/child_process.h"
#include "validate/support.h"
#include "validate/validate.h"

namespace plughost {

namespace {

using namespace validate;
using Clock = std::chrono::steady_clock;

enum class Result { pass, warning, fail, notApplicable };

struct CheckResult {
    const Check* check = nullptr;
    Result result = Result::fail;
    std::string reason;
    double seconds = 0.0;
};

const char* resultWord(Result result) {
    switch (result) {
        case Result::pass:
            return "pass";
        case Result::warning:
            return "warn";
        case Result::fail:
            return "FAIL";
        case Result::notApplicable:
            return "n/a";
    }
    return "?";
}

const char* resultJson(Result result) {
    switch (result) {
        case Result::pass:
            return "pass";
        case Result::warning:
            return "warning";
        case Result::fail:
            return "fail";
        case Result::notApplicable:
            return "not applicable";
    }
    return "?";
}

Result resultFromJson(const std::string& word) {
    for (Result result : {Result::pass, Result::warning, Result::fail, Result::notApplicable})
        if (word == resultJson(result)) return result;
    return Result::fail;
}

// In the child: run the check and say how it ended.
void runHere(const Check& check, const std::string& path, int strictness, int answer) {
    CheckRun run(path, strictness, answer);
    nlohmann::json end;
    try {
        check.run(run);
        if (run.warnings().empty())
            end = {{"result", "pass"}, {"reason", run.details()}};
        else
            end = {{"result", "warning"}, {"reason", run.warnings()}};
    } catch (const CheckFailed& failed) {
        end = {{"result", "fail"}, {"reason", failed.what()}};
    } catch (const CheckNotApplicable& skipped) {
        end = {{"result", "not applicable"}, {"reason", skipped.what()}};
    } catch (const std::exception& error) {
        end = {{"result", "fail"}, {"reason", error.what()}};
    }
    writeAll(answer, end.dump() + "\n");
}

// The first line of a sanitizer's report, if the child's stderr holds one.
std::string sanitizerReport(const std::string& errors) {
    std::istringstream lines(errors);
    for (std::string line; std::getline(lines, line);)
        if (line.find("Sanitizer:") != std::string::npos || line.find("runtime error:") != std::string::npos)
            return trim(line);
    return "";
}

// The first line of what a child wrote to stderr that says something, or "".
std::string firstLine(const std::string& errors) {
    std::istringstream lines(errors);
    for (std::string line; std::getline(lines, line);)
        if (!trim(line).empty()) return trim(line);
    return "";
}

// Reads a check's child: its steps, its result, and how the child ended.
CheckResult checkResult(const Check& check, const ChildOutcome& outcome, double limit) {
    CheckResult result;
    result.check = &check;
    result.seconds = outcome.seconds;
    std::string lastStep;
    bool ended = false;
    std::istringstream lines(outcome.answer);
    for (std::string line; std::getline(lines, line);) {
        const auto json = nlohmann::json::parse(line, nullptr, false);
        if (json.is_discarded() || !json.is_object()) continue;
        if (json.contains("step")) lastStep = json.value("step", "");
        if (json.contains("result")) {
            ended = true;
            result.result = resultFromJson(json.value("result", "fail"));
            result.reason = json.value("reason", "");
        }
    }
    const std::string report = sanitizerReport(outcome.errors);
    const std::string during = lastStep.empty() ? "" : " during: " + lastStep;
    const std::string stopped = "stopped after " + std::to_string(static_cast<int>(limit + 0.5)) + " s";
    if (outcome.timedOut) {
        // Processing calls that still return now and then are slowness;
        // none for a while is a hang.
        constexpr double kHangSeconds = 1.0;
        result.result = Result::fail;
        result.reason = outcome.quietSeconds < kHangSeconds
                            ? "too slow: " + stopped + ", still processing" + during
                            : "hangs: " + stopped + ", no progress for " + formatSeconds(outcome.quietSeconds) + during;
    } else if (!ended || !outcome.exitedNormally()) {
        result.result = Result::fail;
        result.reason = outcome.exitedNormally() ? "ended without a result" + during : outcome.trouble() + during;
        // What the child last said, when it ended itself: a library's own
        // handler of a fatal error (Xlib's, say) prints why before exit(1).
        const std::string said = firstLine(outcome.errors);
        if (outcome.signal == 0 && !said.empty()) result.reason += " (it wrote: " + said + ")";
    } else if (!report.empty() && result.result != Result::fail) {
        result.result = Result::fail;
        result.reason = report;
    }
    if (result.result == Result::fail && !report.empty() && result.reason.find(report) == std::string::npos)
        result.reason += " (" + report + ")";
    // A sanitizer's whole report goes to stderr: one line cannot hold it.
    if (!report.empty()) std::cerr << outcome.errors << std::flush;
    return result;
}

// In a child: what creating an instance and a second of noise at 44100 Hz
// in blocks of 512 cost the plug-in, in seconds.
void measureCostHere(const std::string& path, int answer) {
    const auto start = Clock::now();
    Instance instance(path);
    const double loadSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    double audioSeconds = 0.0;
    if (instance.outputs() > 0) {
        constexpr int kBlock = 512, kBlocks = 44100 / kBlock;
        instance.configure(44100.0, kBlock);
        instance.resume();
        AudioBuffers buffers(instance.inputs(), instance.outputs(), kBlock);
        SignalSource noise(Signal::noise, 44100.0, 3);
        const Call call = instance.canReplace() ? Call::replacing : Call::accumulating;
        const auto begin = Clock::now();
        for (int b = 0; b < kBlocks; ++b) {
            noise.fill(buffers.inputs(), kBlock);
            buffers.process(instance, kBlock, call);
        }
        audioSeconds = std::chrono::duration<double>(Clock::now() - begin).count() * 44100.0 / (kBlocks * kBlock);
        instance.suspend();
    }
    writeAll(answer, nlohmann::json{{"load", loadSeconds}, {"audio", audioSeconds}}.dump() + "\n");
}

// How many times --seconds each check of this plug-in may take: a plug-in
// that costs more than most runs its checks longer, and that is slowness,
// not a hang. 1 when it could not be measured (the checks then say why).
double timeScale(const std::string& path, double limitSeconds) {
    // The checks fit in their default limit for a plug-in that processes at
    // 50 times real time and creates an instance in 0.5 s.
    constexpr double kUsualAudioSeconds = 0.02, kUsualLoadSeconds = 0.5, kLargestScale = 30.0;
    // Ended at its answer: a plug-in that hangs while closing would
    // otherwise cost the limit here and again in the entry point check.
    const ChildOutcome outcome =
        runInChild([&](int answer) { measureCostHere(path, answer); }, limitSeconds, false, true);
    const auto json = nlohmann::json::parse(outcome.answer, nullptr, false);
    if (!outcome.exitedNormally() || !json.is_object()) return 1.0;
    const double scale =
        std::max({1.0, json.value("audio", 0.0) / kUsualAudioSeconds, json.value("load", 0.0) / kUsualLoadSeconds});
    return std::min(scale, kLargestScale);
}

bool selected(const Check& check, const std::vector<std::string>& only) {
    if (only.empty()) return true;
    return std::any_of(only.begin(), only.end(), [&](const std::string& name) {
        return equalsIgnoringCase(name, check.name) || equalsIgnoringCase(name, check.group);
    });
}

// Runs the checks on one plug-in; the entry point first, since nothing else
// can run without it.
std::vector<CheckResult> validatePlugin(const std::string& path, const ValidateOptions& options, double limit) {
    // A check of the other format's interface is not run, nor listed.
    const int format = lv2::namesPlugin(path) ? kLv2 : kVst2;
    std::vector<const Check*> checks;
    for (const Check& check : allChecks())
        if (check.level <= options.strictness && (check.formats & format) != 0 &&
            (selected(check, options.only) || &check == &allChecks()[0]))
            checks.push_back(&check);
    std::vector<CheckResult> results(checks.size());
    // Every fork happens on this thread, with no other running (see
    // runInChildren). Under ThreadSanitizer one check at a time all the same.
#if defined(__SANITIZE_THREAD__)
    const unsigned jobs = 1;
#else
    const unsigned jobs = std::clamp(std::thread::hardware_concurrency(), 1u, 2u);
#endif
    const auto runChecks = [&](std::size_t first, std::size_t end, unsigned parallel) {
        std::vector<std::function<void(int)>> works;
        for (std::size_t i = first; i < end; ++i)
            works.push_back([&, i](int answer) { runHere(*checks[i], path, options.strictness, answer); });
        const std::vector<ChildOutcome> outcomes = runInChildren(works, limit, parallel, true);
        for (std::size_t i = first; i < end; ++i) results[i] = checkResult(*checks[i], outcomes[i - first], limit);
    };
    runChecks(0, 1, 1);
    if (results[0].result == Result::fail || results[0].result == Result::notApplicable) {
        for (std::size_t i = 1; i < checks.size(); ++i)
            results[i] = CheckResult{checks[i], Result::notApplicable, "not run: the entry point check failed", 0.0};
        return results;
    }
    runChecks(1, checks.size(), jobs);
    if (!options.only.empty() && !selected(*checks[0], options.only)) results.erase(results.begin());
    return results;
}

// A word for a shell: as it is when it holds nothing a shell reads, else in
// single quotes.
std::string shellWord(const std::string& text) {
    const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("/._-+,:=@%", c) != nullptr;
    });
    if (plain) return text;
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The command that runs the one check again, alone.
std::string reproduction(const std::string& path, const Check& check, const ValidateOptions& options) {
    std::string command = "plughost validate " + shellWord(path) + " --strictness " +
                          std::to_string(options.strictness) + " --only " + shellWord(check.name);
    if (options.seconds != ValidateOptions{}.seconds) {
        std::ostringstream seconds;
        seconds << options.seconds;
        command += " --seconds " + seconds.str();
    }
    return command;
}

// "groups: loading, ...; checks: entry point, ...", each name once.
std::string checkNames() {
    std::vector<std::string> groups, names;
    for (const Check& check : allChecks()) {
        if (std::find(groups.begin(), groups.end(), check.group) == groups.end()) groups.push_back(check.group);
        names.push_back(check.name);
    }
    const auto joined = [](const std::vector<std::string>& words) {
        std::string text;
        for (const auto& word : words) text += (text.empty() ? "" : ", ") + word;
        return text;
    };
    return "groups: " + joined(groups) + "; checks: " + joined(names);
}

std::string padded(const std::string& text, std::size_t width) {
    return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

}  // namespace

int runValidate(const ValidateOptions& options) {
    if (options.strictness < 1 || options.strictness > 10)
        throw UsageError("--strictness must be a whole number from 1 to 10");
    if (!(options.seconds > 0.0 && options.seconds <= 3600.0))
        throw UsageError("--seconds must be a number of seconds above 0 and at most 3600");
    for (const std::string& name : options.only) {
        const auto& all = allChecks();
        if (std::none_of(all.begin(), all.end(), [&](const Check& check) {
                return equalsIgnoringCase(name, check.name) || equalsIgnoringCase(name, check.group);
            }))
            throw UsageError("--only: no check or group named " + inQuotes(name) + " (" + checkNames() + ")");
    }
    std::vector<std::string> paths;
    for (const std::string& name : options.plugins) paths.push_back(resolvePlugin(name));

    nlohmann::json all = nlohmann::json::array();
    int failedPlugins = 0;
    for (const std::string& path : paths) {
        const auto start = Clock::now();
        const double limit = options.seconds * timeScale(path, options.seconds);
        if (!options.json) {
            std::cout << std::filesystem::path(path).filename().string() << " (" << path << "), strictness "
                      << options.strictness;
            if (limit > options.seconds)
                std::cout << "; it runs slower than most, so each check may take " << formatSeconds(limit);
            std::cout << std::endl;
        }
        const std::vector<CheckResult> results = validatePlugin(path, options, limit);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        int passed = 0, warned = 0, failed = 0, skipped = 0;
        nlohmann::json checks = nlohmann::json::array();
        for (const CheckResult& result : results) {
            switch (result.result) {
                case Result::warning:
                    ++warned;
                    [[fallthrough]];
                case Result::pass:
                    ++passed;
                    break;
                case Result::fail:
                    ++failed;
                    break;
                case Result::notApplicable:
                    ++skipped;
                    break;
            }
            const bool reported = result.result == Result::fail || result.result == Result::warning;
            const std::string command = reported ? reproduction(path, *result.check, options) : "";
            if (options.json) {
                nlohmann::json check = {{"group", result.check->group},
                                        {"name", result.check->name},
                                        {"result", resultJson(result.result)},
                                        {"reason", result.reason},
                                        {"seconds", result.seconds}};
                if (reported) check["reproduce"] = command;
                checks.push_back(check);
                continue;
            }
            std::cout << "  " << padded(resultWord(result.result), 6) << padded(result.check->group, 11)
                      << padded(result.check->name, 17) << result.reason << std::endl;
            if (reported) std::cout << "        reproduce: " << command << std::endl;
        }
        if (failed > 0) ++failedPlugins;
        char time[32];
        std::snprintf(time, sizeof time, "%.1f s", seconds);
        if (options.json) {
            all.push_back({{"path", path},
                           {"strictness", options.strictness},
                           {"passed", failed == 0},
                           {"secondsPerCheck", limit},
                           {"seconds", seconds},
                           {"checks", checks}});
        } else {
            std::cout << "  " << passed << " passed"
                      << (warned > 0 ? " (" + std::to_string(warned) + " with a warning)" : std::string()) << ", "
                      << failed << " failed, " << skipped << " not applicable in " << time << std::endl;
        }
    }
    if (options.json) {
        std::cout << all.dump(2) << '\n';
    } else if (paths.size() > 1) {
        std::cout << paths.size() - static_cast<std::size_t>(failedPlugins) << " of " << paths.size()
                  << " plug-ins passed" << std::endl;
    }
    return failedPlugins > 0 ? 1 : 0;
}

CommandAction defineValidate(CLI::App& command) {
    auto options = std::make_shared<ValidateOptions>();
    command.add_option("PLUGIN", options->plugins, "Plug-in files or names")->required();
    command.add_option("--strictness", options->strictness,
                       "1 to 10: which checks run and how hard (default 5; see docs/plughost.md)");
    command.add_option("--seconds", options->seconds,
                       "Seconds each check may take before it counts as hanging (default 60; more for a plug-in "
                       "slower than most)");
    command.add_option("--only", options->only, "Run only this check or group (by name, e.g. threads). Repeatable")
        ->take_all()
        ->expected(1);
    command.add_flag("--json", options->json, "Print JSON instead of text");
    return [options] { return runValidate(*options); };
}

}  // namespace plughost
