// What plughost reads of an LV2 plug-in's description through lilv, shared by
// the bridge that runs it, list, and the validator's LV2 checks.
#pragma once

#include <lilv/lilv.h>

#include <mutex>
#include <set>
#include <string>

#include "formats/lv2/lv2_bridge.h"

namespace plughost::lv2 {

// Owns one lilv node.
struct Node {
    explicit Node(LilvNode* node = nullptr) : node(node) {}
    ~Node() { lilv_node_free(node); }
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    Node(Node&& other) noexcept : node(other.node) { other.node = nullptr; }
    operator const LilvNode*() const { return node; }
    LilvNode* node;
};

std::string nodeText(const LilvNode* node);
std::string takeText(LilvNode* node);  // frees the node

// The lilv world of one plug-in: its bundle, or everything installed.
struct World {
    World() : world(lilv_world_new()) {}
    ~World() { lilv_world_free(world); }
    World(const World&) = delete;
    World& operator=(const World&) = delete;
    Node uri(const char* text) const { return Node(lilv_new_uri(world, text)); }
    LilvWorld* world;
    std::set<std::string> loaded;  // the bundles loaded, "" for LV2_PATH
};

// The one world of the plug-ins plughost runs, and the lock every use of it
// holds. lilv gives back little of what a world loads until the world goes,
// so a world per instance would grow with every instance made.
World& sharedWorld();
std::recursive_mutex& worldLock();

// lilv_world_load_resource once per world and resource: loading one again
// adds to the world each time.
void loadResourceOnce(LilvWorld* world, const LilvNode* resource);

// A file: URI's path, "" for another.
std::string filePath(const LilvNode* uri);

// A bundle folder's file: URI, ending in '/' as lilv wants it.
std::string bundleFolderUri(LilvWorld* world, const std::string& folder);

// The LV2 core's bundle, for plug-in classes' names, in a world that loads
// only the bundles it is given; with the classes read from it unless the
// caller loads everything next (lilv loses classes read twice).
void loadCoreBundle(LilvWorld* world, bool withClasses);

// Loads what the target needs into the world (its bundle, or everything on
// LV2_PATH for a URI) unless the world has it, and finds the plug-in. Throws Failure when there is
// none, or several and the target does not say which.
const LilvPlugin* findDescribed(World& world, const Target& target);

// The features plughost offers a plug-in; the first required feature of
// the plug-in that is not one of them, "" when there is none.
extern const char* const kOfferedFeatures[10];
std::string missingFeature(const LilvPlugin* plugin);

}  // namespace plughost::lv2
