// One plug-in opened in this process, whatever its format, as the effect
// record every command drives, with the dispatcher calls plughost makes
// wrapped in plain C++. Its format answers what the record cannot say.
#pragma once

#include <memory>
#include <string>

#include "formats/vst2/host.h"
#include "frame/vst2.h"
#include "plugin/plugin_format.h"

namespace plughost {

class Plugin {
public:
    // Opens what path names through its format, its calls to a host going to
    // `host`: an LV2 bundle, a file of one or an LV2 URI through lilv, any
    // other file as a VST 2 library. Throws Failure naming it when it does
    // not open (see formats/).
    Plugin(const std::string& path, Host& host);
    // Closes the effect (effClose), then lets its format free what it made.
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    AEffect* effect() const { return record; }
    const std::string& path() const { return libraryPath; }
    const PluginFormat& format() const { return *formatSide; }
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
    AEffect* record = nullptr;
    std::unique_ptr<PluginFormat> formatSide;
};

}  // namespace plughost
