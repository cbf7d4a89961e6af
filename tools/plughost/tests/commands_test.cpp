// info, list, bench, name lookup, --help and --version end to end.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "plughost_testing.h"

namespace plughost::testing {
namespace {

// The text form is only searched for each fragment, so neither their order nor their spacing is
// checked. The JSON form then pins the same facts to named fields. The unique ID has to appear
// both as four characters and as hex, in the text line and in the two JSON fields.
TEST(Info, ShowsIdentityProgramsAndEveryParameter) {
    const Outcome text = runPlughost({"info", probePath()});
    ASSERT_EQ(text.status, 0) << text.err;
    for (const char* part : {"Plughost Probe Effect", "Plughost Tests", "PhPr (0x50685072)", "CanReplacing", "effect",
                             "Third", "Level", "Soft", "BPM", "0.000000", "150"})
        EXPECT_NE(text.out.find(part), std::string::npos) << part << "\n" << text.out;

    // nlohmann::json::parse throws on output that is not a single valid document, and Google Test
    // reports that throw as a failure of this test.
    const Outcome json = runPlughost({"info", probePath(), "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    const auto report = nlohmann::json::parse(json.out);
    EXPECT_EQ(report["uniqueId"], "PhPr");
    EXPECT_EQ(report["uniqueIdHex"], "0x50685072");
    EXPECT_EQ(report["vendor"], "Plughost Tests");
    EXPECT_EQ(report["inputs"], 2);
    EXPECT_EQ(report["outputs"], 2);
    // The flag list must be an array holding exactly this one flag; any extra flag fails the
    // comparison.
    EXPECT_EQ(report["flags"], nlohmann::json({"CanReplacing"}));
    // The size is asserted before the const json is indexed, because indexing a const array past
    // its end is undefined behaviour rather than an error.
    ASSERT_EQ(report["programs"].size(), 3u);
    EXPECT_EQ(report["programs"][2]["name"], "Third");
    ASSERT_EQ(report["parameters"].size(), 3u);
    EXPECT_EQ(report["parameters"][0]["name"], "Level");
    EXPECT_EQ(report["parameters"][0]["label"], "dB");
    // Comparing the double exactly is sound here because 0.5 is exactly representable.
    EXPECT_EQ(report["parameters"][0]["value"], 0.5);
    EXPECT_EQ(report["parameters"][1]["display"], "Soft");
    EXPECT_EQ(report["parameters"][2]["display"], "150");
}

// The test is skipped unless the Nulo plug-in is built. The expected strings are compared whole,
// so any characters left around a name or display text fail them.
TEST(Info, NuloThroughItsPaddedTexts) {
    if (!haveNulo()) GTEST_SKIP() << "Nulo is not built";
    const Outcome json = runPlughost({"info", nuloPath(), "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    const auto report = nlohmann::json::parse(json.out);
    EXPECT_EQ(report["uniqueId"], "KHNU");
    EXPECT_EQ(report["parameters"][0]["name"], "Input Gain");
    EXPECT_EQ(report["parameters"][0]["display"], "0.000000");
    EXPECT_EQ(report["programs"][0]["name"], "default");
}

TEST(List, SurvivesPluginsThatCrashHangOrRefuse) {
    TempFolder folder;
    namespace fs = std::filesystem;
    // The copy sits two folders deep, so it is only found if the scan descends through nested
    // folders.
    fs::create_directories(folder.path("deep/er"));
    fs::copy_file(probePath(), folder.path("deep/er/Probe Copy.so"));
    // garbage.so has a library's extension but no library inside, while readme.txt has another
    // extension and must not be listed at all.
    writeText(folder.path("garbage.so"), "not a library");
    writeText(folder.path("readme.txt"), "not a plug-in at all");

    // Wall-clock time is measured around the run so that a load waited out without a limit shows
    // up as a failure.
    const auto begin = std::chrono::steady_clock::now();
    const Outcome run = runPlughost({"list", PLUGHOST_BROKEN_DIR, folder.root(), "--timeout", "2"});
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_LT(seconds, 30.0);  // the hanging plug-in was stopped, not waited for
    // lineOf returns the whole output line holding the first occurrence of name, or an empty
    // string when name is absent. For "a\nok  x.so\n" and "x.so", the match is at 6, the previous
    // newline at 1 and the next at 10, giving substr(2, 8) == "ok  x.so". A last line with no
    // newline still works, because substr clamps an npos-based length to the end.
    const auto lineOf = [&](const std::string& name) {
        const auto at = run.out.find(name);
        if (at == std::string::npos) return std::string();
        const auto start = run.out.rfind('\n', at);
        return run.out.substr(start == std::string::npos ? 0 : start + 1,
                              run.out.find('\n', at) - (start == std::string::npos ? 0 : start + 1));
    };
    // rfind(prefix, 0) == 0 tests that the line starts with the prefix, here that the row is
    // marked BROKEN.
    EXPECT_EQ(lineOf("Broken crash.so").rfind("BROKEN", 0), 0u) << run.out;
    EXPECT_NE(lineOf("Broken crash.so").find("crashed"), std::string::npos) << run.out;
    // The message must carry the 2-second limit passed by --timeout, not some fixed figure.
    EXPECT_NE(lineOf("Broken hang.so").find("did not finish loading within 2 s"), std::string::npos) << run.out;
    EXPECT_NE(lineOf("Broken null.so").find("returned null"), std::string::npos) << run.out;
    EXPECT_NE(lineOf("Broken exit.so").find("ended its process while loading (exit status 0)"), std::string::npos)
        << run.out;
    // A library without an entry point is no plug-in at all, not a broken one.
    EXPECT_EQ(lineOf("Broken no entry.so").rfind("skipped VST2", 0), 0u) << run.out;
    EXPECT_NE(lineOf("Broken no entry.so").find("not a plug-in"), std::string::npos) << run.out;
    EXPECT_NE(lineOf("garbage.so").find("cannot load plug-in"), std::string::npos) << run.out;
    // A plug-in with no outputs still lists as ok; only bench, further down, treats it as a
    // problem.
    EXPECT_EQ(lineOf("Broken no outputs.so").rfind("ok", 0), 0u) << run.out;
    EXPECT_NE(lineOf("Probe Copy.so").find("'Plughost Probe Effect' by Plughost Tests, ID PhPr"), std::string::npos)
        << run.out;
    // lineOf gives an empty string only when the name never appears, so this proves readme.txt
    // produced no row.
    EXPECT_EQ(lineOf("readme.txt"), "");

    const Outcome json = runPlughost({"list", PLUGHOST_BROKEN_DIR, folder.root(), "--timeout", "2", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    const auto entries = nlohmann::json::parse(json.out);
    // The eight entries are the six Broken libraries looked up above, plus garbage.so and Probe
    // Copy.so; readme.txt adds none.
    ASSERT_EQ(entries.size(), 8u);
    int ok = 0, notPlugins = 0;
    for (const auto& entry : entries) {
        // ok is read as a bool with get, so an entry lacking it or holding another type throws and
        // fails the test.
        ok += entry["ok"].get<bool>() ? 1 : 0;
        // value() falls back to false when the key is absent, so only entries that say notAPlugin
        // count.
        notPlugins += entry.value("notAPlugin", false) ? 1 : 0;
    }
    // The two ok entries are Broken no outputs.so and Probe Copy.so.
    EXPECT_EQ(ok, 2);
    EXPECT_EQ(notPlugins, 1);
}

// The plug-in cache behind list: the probe marks a file each time its entry
// point is called, so the mark's lines count the loads.
TEST(List, AnswersUnchangedFilesFromTheCache) {
    namespace fs = std::filesystem;
    TempFolder folder;
    fs::create_directories(folder.path("plugins"));
    const std::string plugin = folder.path("plugins/Copy.so");
    fs::copy_file(probePath(), plugin);
    // helper.so has no entry point. It writes no mark, yet it still takes a cache entry, which is
    // why the cache holds two plug-ins further down.
    fs::copy_file(brokenPath("Broken no entry"), folder.path("plugins/helper.so"));
    // The cache file is expected at XDG_CACHE_HOME/plughost/plugins.json, so the test both reads
    // and damages it there.
    const std::string mark = folder.path("mark"), cacheFile = folder.path("cache/plughost/plugins.json");
    // Every list run must exit 0 with nothing on stderr, whatever state the cache is in.
    const auto list = [&](const std::string& cacheHome, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> arguments{"list", folder.path("plugins")};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const Outcome run = runPlughost(arguments, {{{"XDG_CACHE_HOME", cacheHome}, {"PLUGHOST_PROBE_MARK", mark}}});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        return run.out;
    };
    // Each entry-point call appends one line to the mark, so counting newlines gives the number of
    // loads; a missing mark counts as zero if readText returns an empty string.
    const auto loads = [&] {
        const std::string text = readText(mark);
        return std::count(text.begin(), text.end(), '\n');
    };

    // Only Copy.so's entry point writes the mark, so the first list, which finds both files,
    // counts one load.
    const std::string first = list(folder.path("cache"));
    EXPECT_EQ(loads(), 1);
    // The row format is fixed exactly: the status padded to eight columns, the format, the full
    // path, then the report.
    EXPECT_NE(first.find("ok      VST2  " + plugin + ": 'Plughost Probe Effect' by Plughost Tests, ID PhPr"),
              std::string::npos)
        << first;
    EXPECT_NE(first.find("skipped VST2  " + folder.path("plugins/helper.so") + ": not a plug-in"), std::string::npos)
        << first;
    // The second list loads nothing and says the same; so does its JSON,
    // which matches a list that loads the file afresh.
    EXPECT_EQ(list(folder.path("cache")), first);
    const std::string cachedJson = list(folder.path("cache"), {"--json"});
    EXPECT_EQ(loads(), 1);
    // A cache home named fresh holds no cache, so this list must load the file and give the same
    // JSON; that is the one extra load checked next.
    EXPECT_EQ(nlohmann::json::parse(cachedJson), nlohmann::json::parse(list(folder.path("fresh"), {"--json"})));
    EXPECT_EQ(loads(), 2);

    // A changed file is loaded again, once; only its entry is replaced.
    fs::last_write_time(plugin, fs::last_write_time(plugin) + std::chrono::seconds(5));
    EXPECT_EQ(list(folder.path("cache")), first);
    EXPECT_EQ(list(folder.path("cache")), first);
    // Two lists after the change cost one load, from 2 to 3: the first reloads and rewrites the
    // entry, and the second is answered from it.
    EXPECT_EQ(loads(), 3);

    // A damaged cache costs a load, never the list, and is written anew.
    auto planted = nlohmann::json::parse(readText(cacheFile));
    for (auto& entry : planted["plugins"])
        if (entry["path"] == plugin) entry["report"]["uniqueIdHex"] = "not hex";
    // The damages are text that is not JSON, an empty file, JSON of the wrong shapes, and the
    // planted report.
    const std::string damages[] = {"{not json", "", "{\"version\": 2, \"plugins\": [{\"path\": 3}, 7]}",
                                   planted.dump()};
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage);
        writeText(cacheFile, damage);
        const auto before = loads();
        EXPECT_EQ(list(folder.path("cache")), first);
        // Each damage costs exactly one load: the probe is loaded once, and the damaged content is
        // not trusted for it.
        EXPECT_EQ(loads(), before + 1);
        // After the reload the cache is rewritten whole, with both entries, including the
        // non-plug-in's.
        EXPECT_EQ(nlohmann::json::parse(readText(cacheFile))["plugins"].size(), 2u);
        EXPECT_EQ(list(folder.path("cache")), first);
        // The rewritten cache is good again, so a further list adds no load.
        EXPECT_EQ(loads(), before + 1);
    }
    // One that cannot be written (its folder is a file) costs the loads only.
    const auto before = loads();
    // The cache home is the plug-in file itself, so the plughost folder beneath it cannot be
    // created; the list still prints the same and loads once.
    EXPECT_EQ(list(plugin), first);
    EXPECT_EQ(loads(), before + 1);
    // Each save renamed a whole file into place and left no other behind.
    std::vector<std::string> saved;
    // Only plugins.json may remain in the cache folder; a temporary file left behind by a save
    // would show up here.
    for (const auto& entry : fs::directory_iterator(folder.path("cache/plughost")))
        saved.push_back(entry.path().filename().string());
    EXPECT_EQ(saved, std::vector<std::string>{"plugins.json"});
}

TEST(List, SearchesVstPathWhenGivenNoFolder) {
    // No folder is given, so only VST_PATH can lead to the probe. HOME points nowhere so that the
    // result does not depend on the running user's own folders.
    const Outcome run = runPlughost({"list"}, {{{"VST_PATH", PLUGHOST_PROBE_DIR}, {"HOME", "/nonexistent"}}});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Plughost Probe.so: 'Plughost Probe Effect'"), std::string::npos) << run.out;
}

TEST(NameLookup, FindsAPluginByFileOrEffectNameIgnoringCase) {
    TempFolder folder;
    // The 64 silent frames at 44100 Hz only give render something to read; the output is not
    // checked.
    writeAudio(folder.path("in.wav"), {std::vector<float>(64, 0.0f)}, 44100);
    // The first VST_PATH entry does not exist, so the lookup must move past a missing folder to
    // the probe's.
    const RunOptions path{{{"VST_PATH", std::string("/nonexistent:") + PLUGHOST_PROBE_DIR}}};
    // The three names are the file name without extension in lower case, the effect name in upper
    // case, and the file name with its extension.
    for (const char* name : {"plughost probe", "PLUGHOST PROBE EFFECT", "Plughost Probe.so"}) {
        SCOPED_TRACE(name);
        const Outcome run = runPlughost({"render", name, folder.path("in.wav"), folder.path("out.wav")}, path);
        EXPECT_EQ(run.status, 0) << run.err;
    }
    // info resolves a name the same way render does.
    const Outcome info = runPlughost({"info", "plughost probe"}, path);
    EXPECT_EQ(info.status, 0) << info.err;
}

// The plug-in cache: an entry planted for the probe's file answers a name
// lookup without loading it, a changed file is loaded again, and a corrupt
// cache file is replaced by a good one.
TEST(NameLookup, UsesTheCacheWhileTheFileIsUnchanged) {
    namespace fs = std::filesystem;
    TempFolder folder;
    fs::create_directories(folder.path("plugins"));
    const std::string plugin = folder.path("plugins/Copy.so");
    fs::copy_file(probePath(), plugin);
    const std::string cacheFile = folder.path("cache/plughost/plugins.json");
    // The cache is redirected into the temporary folder so that these lookups neither read nor
    // change the user's own cache.
    const RunOptions run{{{"VST_PATH", folder.path("plugins")}, {"XDG_CACHE_HOME", folder.path("cache")}}};
    const auto lookUp = [&](const std::string& name) { return runPlughost({"info", name, "--json"}, run); };

    // The first lookup loads the probe and remembers it.
    ASSERT_EQ(lookUp("Plughost Probe Effect").status, 0);
    auto cache = nlohmann::json::parse(readText(cacheFile));
    ASSERT_EQ(cache["plugins"].size(), 1u) << cache.dump();
    auto& entry = cache["plugins"][0];
    EXPECT_EQ(entry["path"], plugin);
    // The entry records the file's size, which is compared here to the size on disk.
    EXPECT_EQ(entry["size"].get<std::uintmax_t>(), fs::file_size(plugin));

    // A name only the cache can know is found: the file was not loaded.
    entry["report"]["name"] = "Planted Name";
    writeText(cacheFile, cache.dump());
    EXPECT_EQ(lookUp("planted name").status, 0);

    // Once the file changes its entry no longer holds: the probe answers to
    // its own name again (a miss would search every installed plug-in).
    fs::last_write_time(plugin, fs::last_write_time(plugin) + std::chrono::seconds(5));
    const Outcome changed = lookUp("Plughost Probe Effect");
    EXPECT_EQ(changed.status, 0) << changed.err;
    // After the change the entry is replaced by the probe's real report, which overwrites the
    // planted name.
    EXPECT_EQ(nlohmann::json::parse(readText(cacheFile))["plugins"][0]["report"]["name"], "Plughost Probe Effect");

    // The version 1 document here and the version 2 one in the list test both carry entries of the
    // wrong shape.
    for (const char* damage : {"{not json", "{\"version\": 1, \"plugins\": [{\"path\": 3}, 7]}", ""}) {
        SCOPED_TRACE(damage);
        writeText(cacheFile, damage);
        const Outcome found = lookUp("Plughost Probe Effect");
        EXPECT_EQ(found.status, 0) << found.err;
        EXPECT_EQ(found.err, "");
        // Each damaged cache is replaced by one holding the probe's single entry, with nothing
        // reported on stderr.
        EXPECT_EQ(nlohmann::json::parse(readText(cacheFile))["plugins"].size(), 1u);
    }
    // A cache that cannot be written costs nothing but the time.
    const Outcome unwritable = runPlughost({"info", "Plughost Probe Effect"},
                                           {{{"VST_PATH", folder.path("plugins")}, {"XDG_CACHE_HOME", plugin}}});
    EXPECT_EQ(unwritable.status, 0) << unwritable.err;
}

TEST(Json, APluginPrintingOnStandardOutputLeavesTheDocumentWhole) {
    // PLUGHOST_PROBE_CHATTY makes the probe print while it runs, which is what must be kept out of
    // stdout.
    const RunOptions chatty{{{"PLUGHOST_PROBE_CHATTY", "1"}}};
    const std::vector<std::vector<std::string>> commands = {
        {"info", probePath(), "--json"},
        {"bench", probePath(), "--seconds", "0.05", "--repeats", "1", "--json"},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command[0]);
        const Outcome run = runPlughost(command, chatty);
        ASSERT_EQ(run.status, 0) << run.err;
        // accept checks that all of stdout is one valid JSON document without throwing, so any
        // stray text from the plug-in fails it.
        EXPECT_TRUE(nlohmann::json::accept(run.out)) << run.out;
        // What the plug-in said is not lost, buffered output included.
        for (const char* said : {"probe: constructed", "probe: buffered at exit"})
            EXPECT_NE(run.err.find(said), std::string::npos) << said << "\n" << run.err;
    }
}

TEST(Bench, ReportsMinAndMedianForNoiseAndBurst) {
    // The same path is given twice, so the report must hold two separate entries for it.
    const Outcome run =
        runPlughost({"bench", probePath(), probePath(), "--seconds", "0.2", "--repeats", "3", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto report = nlohmann::json::parse(run.out);
    EXPECT_EQ(report["repeats"], 3);
    ASSERT_EQ(report["plugins"].size(), 2u);
    for (const auto& plugin : report["plugins"]) {
        EXPECT_EQ(plugin["plugin"], "Plughost Probe Effect");
        for (const char* figure : {"noise", "burstThenSilence"}) {
            const auto& figures = plugin[figure];
            EXPECT_GT(figures["minNsPerFrame"].get<double>(), 0.0);
            // The median of three repeats can never be below their minimum; a zero minimum would
            // mean nothing was measured.
            EXPECT_GE(figures["medianNsPerFrame"].get<double>(), figures["minNsPerFrame"].get<double>());
            EXPECT_GT(figures["timesRealTime"].get<double>(), 0.0);
        }
    }
    const Outcome text = runPlughost({"bench", probePath(), "--seconds", "0.1", "--repeats", "1"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("Plughost Probe Effect"), std::string::npos);
    EXPECT_NE(text.out.find("median"), std::string::npos);
    // Mode is set by its display text and Level is glided; only success is checked.
    const Outcome set = runPlughost(
        {"bench", probePath(), "--seconds", "0.1", "--repeats", "1", "--param", "Mode=Squash", "--glide", "Level"});
    EXPECT_EQ(set.status, 0) << set.err;
}

// A plug-in that cannot be measured is named, on its own line of stderr and in
// its row, and the others are measured all the same; the status says so.
TEST(Bench, ABrokenPluginDoesNotStopTheOthers) {
    struct Case {
        std::vector<std::string> options;
        const char* problem;
    };
    // The first two cases add a broken plug-in after the probe, while the last three give the
    // probe itself options it cannot accept.
    const Case cases[] = {
        {{brokenPath("Broken crash")}, "crashed while loading"},
        {{brokenPath("Broken no outputs")}, "0 outputs"},
        {{"--param", "Volume=0.5"}, "'Volume'"},
        {{"--glide", "Volume"}, "'Volume'"},
        {{"--param", "Level=2"}, "add the unit: 2dB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problem);
        std::vector<std::string> arguments = {"bench", probePath(), "--seconds", "0.05", "--repeats", "1"};
        // The options go in before the last four arguments, right after the probe path. For
        // example, the crash case gives bench, probe, crash, --seconds, 0.05, --repeats, 1.
        arguments.insert(arguments.end() - 4, c.options.begin(), c.options.end());
        // An option case makes the probe the plug-in that fails; a path case leaves the probe
        // measurable beside the broken plug-in.
        const bool probeFails = c.options[0].rfind("--", 0) == 0;
        for (const bool json : {false, true}) {
            std::vector<std::string> withJson = arguments;
            if (json) withJson.push_back("--json");
            const Outcome run = runPlughost(withJson);
            // Status 1 reports that something failed even though the others were measured.
            EXPECT_EQ(run.status, 1) << run.err;
            // Exactly one stderr line names the problem, in both text and JSON modes.
            ASSERT_EQ(run.errLines().size(), 1u) << run.err;
            EXPECT_NE(run.err.find(c.problem), std::string::npos) << run.err;
            if (!json) {
                EXPECT_NE(run.out.find("BROKEN"), std::string::npos) << run.out;
                // The probe's name appears in the text only when the probe itself was measured.
                EXPECT_EQ(run.out.find("Plughost Probe Effect") != std::string::npos, !probeFails) << run.out;
                continue;
            }
            const auto plugins = nlohmann::json::parse(run.out)["plugins"];
            // The failing plug-in is always last: it is either the probe alone or the path
            // inserted after it.
            ASSERT_EQ(plugins.size(), probeFails ? 1u : 2u);
            EXPECT_NE(plugins.back()["problem"].get<std::string>().find(c.problem), std::string::npos);
            if (!probeFails) {
                // The probe is still measured when the plug-in after it fails.
                EXPECT_GT(plugins[0]["noise"]["medianNsPerFrame"].get<double>(), 0.0);
            }
        }
    }
}

TEST(Help, EveryCommandHasHelpAndThereIsAVersion) {
    for (const char* command : {"info", "list", "render", "bench"}) {
        const Outcome run = runPlughost({command, "--help"});
        EXPECT_EQ(run.status, 0) << command;
        EXPECT_NE(run.out.find("Usage"), std::string::npos) << run.out;
    }
    const Outcome render = runPlughost({"render", "--help"});
    // The render help must name each of these options.
    for (const char* option : {"--param", "--automate", "--tail", "--tempo", "--time-signature", "--cc",
                               "--program-change", "--midi-file", "--accumulate", "--quiet", "--format"})
        EXPECT_NE(render.out.find(option), std::string::npos) << option;
    const Outcome version = runPlughost({"--version"});
    EXPECT_EQ(version.status, 0);
    // The version line must start with the program name and a space.
    EXPECT_EQ(version.out.rfind("plughost ", 0), 0u) << version.out;
}

// The man page and the completion come from the parser that prints --help:
// every option --help lists for a command is in both.
TEST(Help, ManPageAndCompletionListWhatHelpLists) {
    TempFolder folder;
    const std::string man = folder.path("plughost.1"), completion = folder.path("plughost.bash");
    ASSERT_EQ(runPlughost({"--write-man-page", man}).status, 0);
    ASSERT_EQ(runPlughost({"--write-bash-completion", completion}).status, 0);
    const std::string page = readText(man), script = readText(completion);
    // The man page must start with its title header.
    EXPECT_EQ(page.rfind(".TH PLUGHOST 1", 0), 0u) << page.substr(0, 80);
    for (const char* command : {"info", "list", "render", "bench", "validate"}) {
        SCOPED_TRACE(command);
        // Each command must have a subsection in the man page that opens with its name.
        EXPECT_NE(page.find(std::string(".SS \"") + command), std::string::npos);
        const std::string help = runPlughost({command, "--help"}).out;
        // The completion's line for the command, and the options in --help.
        const auto line = script.find(std::string("        ") + command + ") options=\"");
        ASSERT_NE(line, std::string::npos);
        std::string options = script.substr(line, script.find('\n', line) - line);
        // Turning the quotes into spaces leaves every option, the first and the last included,
        // between spaces, so " opt " cannot match a longer option.
        std::replace(options.begin(), options.end(), '"', ' ');
        std::size_t count = 0;
        // Each option in the help starts after two spaces. The name runs to the first space,
        // comma, '=', '{' or newline, so "  --timeout=SECONDS" yields "--timeout".
        for (std::size_t at = help.find("  --"); at != std::string::npos; at = help.find("  --", at + 1)) {
            const auto end = help.find_first_of(" ,={\n", at + 2);
            const std::string option = help.substr(at + 2, end - at - 2);
            EXPECT_NE(options.find(" " + option + " "), std::string::npos) << option;
            std::string escaped;
            // Each '-' is escaped as "\-" before searching the man page, as roff wants hyphens
            // written there.
            for (const char c : option) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
            EXPECT_NE(page.find(escaped), std::string::npos) << option;
            ++count;
        }
        // At least one option must be found, so the loop cannot pass by matching nothing.
        EXPECT_GT(count, 0u) << help;
    }
    // Parameter names for the completion of --param.
    const Outcome names = runPlughost({"--parameter-names", probePath()});
    EXPECT_EQ(names.status, 0) << names.err;
    // The probe's parameter names are printed one per line in index order, with a final newline.
    EXPECT_EQ(names.out, "Level\nMode\nTempo\n");
}

}  // namespace
}  // namespace plughost::testing
