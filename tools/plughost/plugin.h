// One VST 2 plug-in library loaded into this process and one effect created
// from it, with the dispatcher calls plughost makes wrapped in plain C++.
#pragma once

#include <memory>
#include <string>

#include "frame/vst2.h"
#include "host.h"
#include "hostkit/plugin_library.h"

namespace plughost {

class Plugin {
public:
    // Loads the library at path and calls its entry point with host's
    // callback; an LV2 bundle, a file of one or an LV2 URI opens the LV2
    // plug-in through lilv behind the same record. Throws Failure naming the file when the library does not
    // load, has no entry point, returns null or a record that is no effect.
    Plugin(const std::string& path, Host& host);
    // Closes the effect (effClose) and unloads the library.
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    AEffect* effect() const { return record; }
    const std::string& path() const { return libraryPath; }
    bool isLv2() const { return lv2Format; }
    // The effect's name, else its product name, else the file name.
    std::string displayName();

    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f);
    // Asks a text-writing opcode into a large zeroed buffer; whatever the
    // plug-in writes, the answer is terminated and cut to what it wrote.
    std::string text(VstInt32 opcode, VstInt32 index = 0);

    int parameterCount() const { return record->numParams; }
    int programCount() const { return record->numPrograms; }
    std::string parameterName(int index) { return text(effGetParamName, index); }
    std::string parameterLabel(int index) { return text(effGetParamLabel, index); }
    std::string parameterDisplay(int index) { return text(effGetParamDisplay, index); }
    float getParameter(int index);
    void setParameter(int index, float value);

    // Names of every program; the current program is kept.
    std::string programName(int index);
    // Makes a program current, between effBeginSetProgram and
    // effEndSetProgram as hosts do. Throws Failure for one it lacks.
    void selectProgram(int program);

private:
    std::string libraryPath;
    Host& ownHost;
    std::unique_ptr<hostkit::PluginLibrary> library;
    AEffect* record = nullptr;
    bool lv2Format = false;  // an LV2 plug-in behind the same record
};

}  // namespace plughost
