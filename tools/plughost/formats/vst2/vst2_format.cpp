/*
 * Opens a VST 2 plug-in library: checks the path, loads it, calls its entry point with the host
 * and vets the returned effect record before handing it out with a format object. That object owns
 * the loaded library, so the library stays loaded as long as the caller keeps it.
 */
#include "formats/vst2/vst2_format.h"

#include <filesystem>

#include "cli/errors.h"
#include "cli/text.h"
#include "hostkit/host_callback.h"
#include "hostkit/plugin_library.h"

namespace plughost::vst2 {

namespace {

// Loader errors may run over several lines; only the text before the first newline is kept, e.g.
// "x.so: bad ELF\nmore" gives "x.so: bad ELF".
std::string firstLine(std::string text) {
    const auto newline = text.find('\n');
    return newline == std::string::npos ? text : text.substr(0, newline);
}

// A VST 2 parameter is a value on 0..1 shown by the plug-in's own texts:
// every question of PluginFormat has its plain answer.
class Vst2Format : public PluginFormat {
public:
    // The library is its only member; destroying this object releases it.
    explicit Vst2Format(std::unique_ptr<hostkit::PluginLibrary> library) : library(std::move(library)) {}
    const char* name() const override { return "VST2"; }

private:
    std::unique_ptr<hostkit::PluginLibrary> library;
};

}  // namespace

OpenedPlugin open(const std::string& path, Host& host) {
    std::error_code error;
    // The error_code overloads keep these checks from throwing; a path that cannot be examined
    // counts as absent and not a folder.
    if (!std::filesystem::exists(path, error)) throw Failure("plug-in " + inQuotes(path) + " does not exist");
    if (std::filesystem::is_directory(path, error))
        throw Failure("plug-in " + inQuotes(path) + " is a folder, not a plug-in library");
    auto library = std::make_unique<hostkit::PluginLibrary>(path);
    if (!library->loaded()) throw Failure("cannot load plug-in " + inQuotes(path) + ": " + firstLine(library->error()));

    const hostkit::EntryPoint entry = library->entryPoint();
    // A missing entry point throws NotAPlugin, an exception type distinct from the Failure thrown
    // for every other problem here.
    if (entry == nullptr)
        throw NotAPlugin("plug-in " + inQuotes(path) + " has no entry point (neither VSTPluginMain nor main)");
    AEffect* created = hostkit::createEffect(entry, host);
    if (created == nullptr)
        throw Failure("plug-in " + inQuotes(path) + ": its entry point returned null (the plug-in refused to start)");
    // A rejected record is passed to unbindEffect before the throw, as is one failing the count
    // check below.
    if (created->magic != kEffectMagic || created->dispatcher == nullptr) {
        hostkit::unbindEffect(created, host);
        throw Failure("plug-in " + inQuotes(path) + ": its entry point returned a record that is not a VST 2 effect");
    }
    // Counts no real plug-in comes near: a record that claims them is broken,
    // and walking its parameters would take forever.
    constexpr VstInt32 kMostEntries = 100000;
    if (created->numParams < 0 || created->numParams > kMostEntries || created->numPrograms < 0 ||
        created->numPrograms > kMostEntries) {
        hostkit::unbindEffect(created, host);
        throw Failure("plug-in " + inQuotes(path) + " reports " + std::to_string(created->numParams) +
                      " parameters and " + std::to_string(created->numPrograms) + " programs; that is no plug-in");
    }
    return {created, std::make_unique<Vst2Format>(std::move(library))};
}

}  // namespace plughost::vst2
