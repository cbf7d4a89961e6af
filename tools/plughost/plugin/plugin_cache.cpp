/*
 * Keeps a JSON file of scan results, one per plug-in file. Entries are keyed by normalised
 * absolute path and stamped with the file's size and modification time. scan serves a stored
 * result while the stamp still matches; otherwise it runs scanInChild and records the new result.
 * The constructor loads the file, scan marks changes, and save writes them back through a
 * temporary file that replaceFile moves into place.
 */
#include "plugin/plugin_cache.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/pending_output.h"

namespace plughost {

namespace fs = std::filesystem;

namespace {

// Raised when the entries change meaning, so an older file is not misread
// (2: libraries without an entry point are marked as no plug-ins).
constexpr int kCacheVersion = 2;

// The default stamp, with exists false, stands for a file that could not be examined.
struct FileStamp {
    bool exists = false;
    int64_t size = 0;
    int64_t modifiedNs = 0;
};

// Any error gives the default stamp, so such a file is never answered from the cache nor stored in
// it.
FileStamp stampOf(const std::string& file) {
    std::error_code error;
    const auto size = fs::file_size(file, error);
    if (error) return {};
    const auto modified = fs::last_write_time(file, error);
    if (error) return {};
    const auto sinceEpoch = std::chrono::duration_cast<std::chrono::nanoseconds>(modified.time_since_epoch());
    return {true, static_cast<int64_t>(size), static_cast<int64_t>(sinceEpoch.count())};
}

// Relative and dotted paths name one entry: "./a/../b.so" becomes the normalised absolute path of
// b.so, or stays relative if no absolute path can be made.
std::string keyOf(const std::string& file) {
    std::error_code error;
    const fs::path absolute = fs::absolute(file, error);
    return (error ? fs::path(file) : absolute).lexically_normal().string();
}

}  // namespace

std::string PluginCache::defaultPath() {
    // A relative XDG_CACHE_HOME is ignored; with neither variable usable the empty path turns
    // loading and saving off.
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && cache[0] == '/')
        return std::string(cache) + "/plughost/plugins.json";
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0')
        return std::string(home) + "/.cache/plughost/plugins.json";
    return {};
}

PluginCache::PluginCache(std::string path) : cachePath(std::move(path)) {
    if (cachePath.empty()) return;
    std::ifstream in(cachePath, std::ios::binary);
    if (!in) return;
    std::stringstream text;
    text << in.rdbuf();
    // Parsing without exceptions yields a discarded value for malformed text rather than throwing.
    const nlohmann::json json = nlohmann::json::parse(text.str(), nullptr, false);
    if (json.is_discarded() || !json.is_object() || json.value("version", 0) != kCacheVersion ||
        !json.contains("plugins") || !json["plugins"].is_array()) {
        changed = true;  // rewrite what could not be read
        return;
    }
    for (const auto& entry : json["plugins"]) {
        // Entries without a string path are skipped; a later entry for the same path replaces an
        // earlier one.
        if (!entry.is_object() || !entry.contains("path") || !entry["path"].is_string()) continue;
        entries[entry["path"].get<std::string>()] = entry;
    }
}

ScanResult PluginCache::scan(const std::string& file, double timeoutSeconds) {
    const std::string key = keyOf(file);
    const FileStamp stamp = stampOf(file);
    const auto found = entries.find(key);
    if (stamp.exists && found != entries.end()) {
        const nlohmann::json& entry = found->second;
        try {
            // at() throws on a missing key or wrong type, which lands in the handler below.
            if (entry.at("size").get<int64_t>() == stamp.size &&
                entry.at("modifiedNs").get<int64_t>() == stamp.modifiedNs) {
                ScanResult result;
                result.path = file;
                result.ok = entry.at("ok").get<bool>();
                if (result.ok) {
                    result.report = reportFromJson(entry.at("report"));
                    // The report carries the path as the caller gave it, not the stored key.
                    result.report.path = file;
                } else {
                    result.problem = entry.at("problem").get<std::string>();
                    result.notAPlugin = entry.value("notAPlugin", false);
                }
                return result;
            }
        } catch (const std::exception&) {
            // A damaged entry (a wrong type, an ID that is no number) is
            // scanned anew below.
        }
    }
    ScanResult result = scanInChild(file, timeoutSeconds);
    // Timed-out scans and files without a stamp are not cached, so they are scanned again next
    // time.
    if (!stamp.exists || result.timedOut) return result;
    nlohmann::json entry{{"path", key}, {"size", stamp.size}, {"modifiedNs", stamp.modifiedNs}, {"ok", result.ok}};
    if (result.ok) {
        entry["report"] = toJson(result.report);
    } else {
        entry["problem"] = result.problem;
        if (result.notAPlugin) entry["notAPlugin"] = true;
    }
    entries[key] = entry;
    changed = true;
    return result;
}

void PluginCache::save() {
    if (!changed || cachePath.empty()) return;
    std::error_code error;
    const fs::path folder = fs::path(cachePath).parent_path();
    fs::create_directories(folder, error);
    nlohmann::json json{{"version", kCacheVersion}, {"plugins", nlohmann::json::array()}};
    // Files gone since are forgotten, so the cache does not only grow.
    for (const auto& [key, entry] : entries)
        if (fs::exists(key, error)) json["plugins"].push_back(entry);
    // Invalid UTF-8 in reports is replaced instead of making dump throw.
    const std::string text = json.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";

    // A name of this save's own, so two plughosts saving at once each rename
    // a whole file into place.
    const fs::path temporary = folder / (".plugins.json." + std::to_string(std::random_device{}()) + ".tmp");
    bool written;
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        // The stream state after close covers failures of both writing and closing.
        written = static_cast<bool>(out);
    }
    // On failure the temporary file is removed and changed stays set, so a later save tries again.
    if (!written || !replaceFile(temporary.string(), cachePath)) {
        fs::remove(temporary, error);
        return;
    }
    changed = false;
}

}  // namespace plughost
