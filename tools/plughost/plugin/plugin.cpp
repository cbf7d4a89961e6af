/*
 * Wraps one opened plug-in of any format as the effect record commands drive. Opening is left to
 * lv2::open or vst2::open, and each hands back the record plus the format object that owns what it
 * made. Every other call goes through the stored record, and teardown releases the format object
 * last.
 */
#include "plugin/plugin.h"

#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "cli/errors.h"
#include "cli/text.h"
#include "formats/lv2/lv2_format.h"
#include "formats/vst2/vst2_format.h"
#include "hostkit/host_callback.h"

namespace plughost {

namespace {

// Far more than any text field of the interface, so that a plug-in that
// writes past the size it should keep to still writes into our memory.
constexpr std::size_t kTextBufferSize = 1024;

}  // namespace

Plugin::Plugin(const std::string& path, Host& host) : libraryPath(path), ownHost(host) {
    // lv2::namesPlugin decides the format; any path it does not claim is opened as VST 2, which
    // throws when it cannot.
    OpenedPlugin opened = lv2::namesPlugin(path) ? lv2::open(path, host) : vst2::open(path, host);
    record = opened.record;
    formatSide = std::move(opened.format);
    // effOpen is sent only after both record and format object are stored.
    dispatch(effOpen);
}

Plugin::~Plugin() {
    if (record == nullptr) return;
    record->dispatcher(record, effClose, 0, 0, nullptr, 0.0f);
    hostkit::unbindEffect(record, ownHost);
    // Reset explicitly so the format frees its resources only after effClose and the unbind, not
    // at some later member destruction.
    formatSide.reset();
}

std::string Plugin::displayName() {
    std::string name = trim(text(effGetEffectName));
    if (name.empty()) name = trim(text(effGetProductString));
    if (name.empty()) name = std::filesystem::path(libraryPath).stem().string();
    return name;
}

VstIntPtr Plugin::dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    return record->dispatcher(record, opcode, index, value, ptr, opt);
}

std::string Plugin::text(VstInt32 opcode, VstInt32 index) {
    std::vector<char> buffer(kTextBufferSize, '\0');
    dispatch(opcode, index, 0, buffer.data());
    // Forcing the last byte to zero makes the string end inside the buffer whatever the plug-in
    // wrote.
    buffer.back() = '\0';
    return std::string(buffer.data());
}

float Plugin::getParameter(int index) {
    return record->getParameter != nullptr ? record->getParameter(record, index) : 0.0f;
}

void Plugin::setParameter(int index, float value) {
    if (record->setParameter != nullptr) record->setParameter(record, index, value);
}

std::string Plugin::programName(int index) {
    std::vector<char> buffer(kTextBufferSize, '\0');
    if (dispatch(effGetProgramNameIndexed, index, 0, buffer.data()) != 0) {
        buffer.back() = '\0';
        return std::string(buffer.data());
    }
    // Older plug-ins only name the current program.
    const VstIntPtr current = dispatch(effGetProgram);
    // Only a plug-in that did not answer the indexed opcode is switched, and it is switched back
    // to the program it had.
    if (current != index) dispatch(effSetProgram, 0, index);
    std::string name = text(effGetProgramName);
    if (current != index) dispatch(effSetProgram, 0, current);
    return name;
}

void Plugin::selectProgram(int program) {
    if (program < 0 || program >= programCount())
        throw Failure("plug-in " + inQuotes(displayName()) + " has no program " + std::to_string(program) +
                      " (it has " + std::to_string(programCount()) + ", numbered from 0)");
    dispatch(effBeginSetProgram);
    dispatch(effSetProgram, 0, program);
    dispatch(effEndSetProgram);
}

}  // namespace plughost
