/*
 * Reads LV2 plug-ins' descriptions through lilv. It loads the bundle, or the whole of LV2_PATH,
 * that a target needs into a world. It then picks the one plug-in that matches every given field
 * of the target (URI, bundle, binary and Turtle file), and it reports the first required feature
 * that is not offered. Every caller shares one process-wide world and one recursive lock, and the
 * world's loaded set records what has gone in so that a bundle or LV2_PATH loads once per world.
 */
#include "formats/lv2/lv2_description.h"

#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "cli/errors.h"
#include "cli/text.h"

namespace plughost::lv2 {

namespace fs = std::filesystem;

namespace {

// Compares files by identity rather than spelling, so relative paths and symlinks to one file
// match; the error_code overload returns false instead of throwing when either path does not
// exist.
bool sameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    return fs::equivalent(a, b, error);
}

}  // namespace

const char* const kOfferedFeatures[10] = {LV2_URID__map,
                                          LV2_URID__unmap,
                                          LV2_OPTIONS__options,
                                          LV2_BUF_SIZE__boundedBlockLength,
                                          LV2_LOG__log,
                                          LV2_WORKER__schedule,
                                          LV2_CORE__hardRTCapable,
                                          LV2_CORE__inPlaceBroken,
                                          LV2_CORE__isLive,
                                          LV2_STATE__loadDefaultState};

std::string nodeText(const LilvNode* node) { return node == nullptr ? "" : lilv_node_as_string(node); }

// The Node frees the lilv node when the function returns, after its text has been copied into the
// result.
std::string takeText(LilvNode* node) {
    Node owned(node);
    return nodeText(owned);
}

std::string filePath(const LilvNode* uri) {
    if (uri == nullptr) return "";
    // Gives null for a URI that is not file:, which becomes ""; the parsed path is freed with
    // lilv_free.
    char* path = lilv_file_uri_parse(lilv_node_as_uri(uri), nullptr);
    std::string text = path == nullptr ? "" : path;
    lilv_free(path);
    return text;
}

// The LV2 core's own bundle, where plug-in classes get their names, when a
// world loads one bundle only.
std::string bundleFolderUri(LilvWorld* world, const std::string& folder) {
    // lexically_normal drops "." and ".." so that one folder always gives the same URI, which
    // findDescribed uses as its key into World::loaded; e.g. "plugs/./amp.lv2" becomes
    // "<cwd>/plugs/amp.lv2/".
    std::string path = fs::absolute(folder).lexically_normal().string();
    if (path.empty() || path.back() != '/') path += '/';
    return takeText(lilv_new_file_uri(world, nullptr, path.c_str()));
}

void loadCoreBundle(LilvWorld* world, bool withClasses) {
    std::vector<std::string> folders;
    // Searched in this order, the home folder first; only the first folder holding core.lv2 or
    // lv2core.lv2 with a manifest.ttl is loaded, and when none holds one, nothing is.
    if (const char* home = std::getenv("HOME")) folders.push_back(std::string(home) + "/.lv2");
    folders.push_back("/usr/local/lib/lv2");
    folders.push_back("/usr/lib/lv2");
    for (const auto& folder : folders)
        for (const char* name : {"/core.lv2", "/lv2core.lv2"}) {
            std::error_code error;
            if (!fs::exists(folder + name + "/manifest.ttl", error)) continue;
            Node bundle(lilv_new_uri(world, bundleFolderUri(world, folder + name).c_str()));
            lilv_world_load_bundle(world, bundle);
            if (withClasses) {
                lilv_world_load_specifications(world);
                lilv_world_load_plugin_classes(world);
            }
            return;
        }
}

const LilvPlugin* findDescribed(World& world, const Target& target) {
    const LilvPlugin* plugin = nullptr;
    const std::string given = !target.uri.empty() ? target.uri : !target.binary.empty() ? target.binary : target.bundle;
    const std::string key = target.bundle.empty() ? "" : bundleFolderUri(world.world, target.bundle);
    // insert reports true only the first time a key is seen, so each bundle, and LV2_PATH under
    // the key "", is loaded at most once per world.
    if (world.loaded.insert(key).second) {
        if (!target.bundle.empty()) {
            // Everything on LV2_PATH, loaded already, holds the classes.
            if (world.loaded.count("") == 0 && world.loaded.insert("core").second) loadCoreBundle(world.world, true);
            Node bundle(lilv_new_uri(world.world, key.c_str()));
            lilv_world_load_bundle(world.world, bundle);
        } else {
            lilv_world_load_all(world.world);
        }
    }
    const LilvPlugins* all = lilv_world_get_all_plugins(world.world);
    std::vector<const LilvPlugin*> matching;
    LILV_FOREACH(plugins, i, all) {
        const LilvPlugin* candidate = lilv_plugins_get(all, i);
        // Every non-empty field of the target must match and empty ones are not checked, so a URI
        // target looks at every plug-in loaded, while a bundle target keeps only those whose
        // bundle is the same directory.
        if (!target.uri.empty() && target.uri != nodeText(lilv_plugin_get_uri(candidate))) continue;
        if (!target.bundle.empty() &&
            !sameFile(filePath(lilv_plugin_get_bundle_uri(candidate)), fs::absolute(target.bundle).string()))
            continue;
        if (!target.binary.empty() && !sameFile(filePath(lilv_plugin_get_library_uri(candidate)), target.binary))
            continue;
        // A .ttl names a plug-in when it is one of the files lilv read that plug-in's description
        // from.
        if (!target.turtle.empty()) {
            bool described = false;
            LILV_FOREACH(nodes, d, lilv_plugin_get_data_uris(candidate))
            described =
                described || sameFile(filePath(lilv_nodes_get(lilv_plugin_get_data_uris(candidate), d)), target.turtle);
            if (!described) continue;
        }
        matching.push_back(candidate);
    }
    // A bundle of several plug-ins names none of them: the user picks.
    if (matching.size() > 1) {
        std::string uris;
        for (const LilvPlugin* candidate : matching)
            uris += (uris.empty() ? "" : ", ") + nodeText(lilv_plugin_get_uri(candidate));
        throw Failure(inQuotes(given) + " holds " + std::to_string(matching.size()) +
                      " LV2 plug-ins; give the URI of one (" + uris + ")");
    }
    if (!matching.empty()) plugin = matching.front();
    // Reached with no match; the message names the bundle or file given, or the URI together with
    // where it was searched for.
    if (plugin == nullptr)
        throw Failure(target.uri.empty() ? "no LV2 plug-in in " + inQuotes(given)
                                         : "no LV2 plug-in with the URI " + inQuotes(given) +
                                               " on LV2_PATH (or lilv's default folders)");
    return plugin;
}

World& sharedWorld() {
    // Never deleted, so lilv_world_free never runs for it, even at exit.
    static World* world = new World;  // for the whole process: plug-ins' libraries stay with it
    return *world;
}

std::recursive_mutex& worldLock() {
    static std::recursive_mutex lock;
    return lock;
}

void loadResourceOnce(LilvWorld* world, const LilvNode* resource) {
    // Keyed on the world pointer and the resource's text, so a second world loads the same
    // resource for itself.
    static std::set<std::pair<LilvWorld*, std::string>> loaded;
    // The lock is recursive, so a caller that already holds worldLock can call this.
    const std::lock_guard<std::recursive_mutex> lilvInUse(worldLock());
    if (loaded.insert({world, nodeText(resource)}).second) lilv_world_load_resource(world, resource);
}

std::string missingFeature(const LilvPlugin* plugin) {
    std::string missing;
    LilvNodes* required = lilv_plugin_get_required_features(plugin);
    LILV_FOREACH(nodes, f, required) {
        const std::string feature = nodeText(lilv_nodes_get(required, f));
        bool offered = false;
        for (const char* uri : kOfferedFeatures) offered = offered || feature == uri;
        // Keeps the first unoffered feature in lilv's order; any later ones go unreported.
        if (!offered && missing.empty()) missing = feature;
    }
    // The list that lilv_plugin_get_required_features returns is the caller's to free.
    lilv_nodes_free(required);
    return missing;
}

}  // namespace plughost::lv2
