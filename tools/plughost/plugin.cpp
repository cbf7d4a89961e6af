/*
 * Wraps one effect record so commands can drive it through plain C++ calls. The constructor takes
 * one of two paths. An LV2 target is opened through lv2::openPlugin, routed via
 * hostkit::createEffect using a thread-local target. Any other path is loaded as a library whose
 * entry point must return a VST 2 record with sane counts before it is kept. After that, every
 * method goes through the stored record. The destructor sends effClose before the host binding and
 * the library are released.
 */
#include "plugin.h"

#include <cstring>
#include <exception>
#include <filesystem>
#include <utility>
#include <vector>

#include "errors.h"
#include "formats/lv2/lv2_bridge.h"
#include "text.h"

namespace plughost {

namespace {

// Far more than any text field of the interface, so that a plug-in that
// writes past the size it should keep to still writes into our memory.
constexpr std::size_t kTextBufferSize = 1024;

// Keeps only the text before the first newline, or all of it when there is none ("bad ELF\nmore"
// gives "bad ELF"), so a library error fits on one message line.
std::string firstLine(std::string text) {
    const auto newline = text.find('\n');
    return newline == std::string::npos ? text : text.substr(0, newline);
}

// The LV2 plug-in being opened, for the entry point that opens it: the
// host callback binds its record to the host as it binds any other.
thread_local const lv2::Target* openingTarget = nullptr;
// Carries an exception out of openLv2, which returns null instead of throwing, so the constructor
// can rethrow it once createEffect has returned.
thread_local std::exception_ptr openingFailure;

// Has the entry-point signature createEffect expects; openingTarget must point at a target for the
// whole call.
AEffect* openLv2(audioMasterCallback callback) {
    try {
        return lv2::openPlugin(*openingTarget, callback);
    } catch (...) {
        openingFailure = std::current_exception();
        return nullptr;
    }
}

}  // namespace

Plugin::Plugin(const std::string& path, Host& host) : libraryPath(path), ownHost(host) {
    if (const auto target = lv2::findTarget(path)) {
        // Set just for the createEffect call and cleared right after. The failure slot is reset
        // first so an exception left from an earlier open is not rethrown here.
        openingTarget = &*target;
        openingFailure = nullptr;
        AEffect* created = hostkit::createEffect(&openLv2, host);
        openingTarget = nullptr;
        // std::exchange empties the thread-local slot while rethrowing, leaving no exception
        // behind for the next open on this thread.
        if (openingFailure) std::rethrow_exception(std::exchange(openingFailure, nullptr));
        record = created;
        lv2Format = true;
        dispatch(effOpen);
        return;
    }
    std::error_code error;
    // The error_code overloads do not throw; when the check itself fails, exists is false, so an
    // unreachable path is reported as not existing.
    if (!std::filesystem::exists(path, error)) throw Failure("plug-in " + inQuotes(path) + " does not exist");
    if (std::filesystem::is_directory(path, error))
        throw Failure("plug-in " + inQuotes(path) + " is a folder, not a plug-in library");
    // Held as a member so the library stays loaded while the record's code is in use.
    library = std::make_unique<hostkit::PluginLibrary>(path);
    if (!library->loaded()) throw Failure("cannot load plug-in " + inQuotes(path) + ": " + firstLine(library->error()));

    const hostkit::EntryPoint entry = library->entryPoint();
    if (entry == nullptr)
        throw NotAPlugin("plug-in " + inQuotes(path) + " has no entry point (neither VSTPluginMain nor main)");
    AEffect* created = hostkit::createEffect(entry, host);
    if (created == nullptr)
        throw Failure("plug-in " + inQuotes(path) + ": its entry point returned null (the plug-in refused to start)");
    // Nothing may call through a record before its magic and dispatcher are checked; a rejected
    // record's host binding is released before throwing.
    if (created->magic != kEffectMagic || created->dispatcher == nullptr) {
        hostkit::unbindEffect(created, host);
        throw Failure("plug-in " + inQuotes(path) + ": its entry point returned a record that is not a VST 2 effect");
    }
    // Counts no real plug-in comes near: a record that claims them is broken,
    // and walking its parameters would take forever.
    constexpr VstInt32 kMostEntries = 100000;
    // A count of -1 or 200000 rejects the record before any parameter or program is asked for.
    if (created->numParams < 0 || created->numParams > kMostEntries || created->numPrograms < 0 ||
        created->numPrograms > kMostEntries) {
        hostkit::unbindEffect(created, host);
        throw Failure("plug-in " + inQuotes(path) + " reports " + std::to_string(created->numParams) +
                      " parameters and " + std::to_string(created->numPrograms) + " programs; that is no plug-in");
    }
    record = created;
    dispatch(effOpen);
}

Plugin::~Plugin() {
    // A null record means nothing was opened, so there is nothing to close.
    if (record == nullptr) return;
    // effClose goes first while the record is still bound. The library member is destroyed only
    // after this body, so its code outlives these calls.
    record->dispatcher(record, effClose, 0, 0, nullptr, 0.0f);
    if (lv2Format) lv2::closePlugin(record);
    hostkit::unbindEffect(record, ownHost);
}

std::string Plugin::displayName() {
    std::string name = trim(text(effGetEffectName));
    if (name.empty()) name = trim(text(effGetProductString));
    // Last resort is the file name without folder or extension: "/x/Reverb.so" gives "Reverb".
    if (name.empty()) name = std::filesystem::path(libraryPath).stem().string();
    return name;
}

VstIntPtr Plugin::dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    return record->dispatcher(record, opcode, index, value, ptr, opt);
}

std::string Plugin::text(VstInt32 opcode, VstInt32 index) {
    std::vector<char> buffer(kTextBufferSize, '\0');
    dispatch(opcode, index, 0, buffer.data());
    // Forcing the last byte to zero makes the string end inside the buffer even if the plug-in
    // filled all 1024 bytes.
    buffer.back() = '\0';
    return std::string(buffer.data());
}

float Plugin::getParameter(int index) {
    // A record without getParameter reads as 0; setParameter is likewise skipped when absent.
    return record->getParameter != nullptr ? record->getParameter(record, index) : 0.0f;
}

void Plugin::setParameter(int index, float value) {
    if (record->setParameter != nullptr) record->setParameter(record, index, value);
}

std::string Plugin::programName(int index) {
    std::vector<char> buffer(kTextBufferSize, '\0');
    // A nonzero answer means the plug-in named the program by index.
    if (dispatch(effGetProgramNameIndexed, index, 0, buffer.data()) != 0) {
        buffer.back() = '\0';
        return std::string(buffer.data());
    }
    // Older plug-ins only name the current program.
    const VstIntPtr current = dispatch(effGetProgram);
    // Switches programs only when needed, then back: with current 3 and index 5 it sets 5, reads
    // the name, and sets 3 again.
    if (current != index) dispatch(effSetProgram, 0, index);
    std::string name = text(effGetProgramName);
    if (current != index) dispatch(effSetProgram, 0, current);
    return name;
}

void Plugin::selectProgram(int program) {
    // With a program count of 0 every number is refused.
    if (program < 0 || program >= programCount())
        throw Failure("plug-in " + inQuotes(displayName()) + " has no program " + std::to_string(program) +
                      " (it has " + std::to_string(programCount()) + ", numbered from 0)");
    dispatch(effBeginSetProgram);
    dispatch(effSetProgram, 0, program);
    dispatch(effEndSetProgram);
}

}  // namespace plughost
