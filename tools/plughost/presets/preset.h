// Preset files: the program (.fxp) and bank (.fxb) files VST 2 hosts share,
// with parameter values or a plug-in's opaque chunk, and plughost's own text
// format (one "INDEX VALUE [name]" a line). docs/plughost.md describes what
// is written and what is accepted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plughost {

class Plugin;

struct PresetValue {
    int index;
    float value;
};

struct PresetProgram {
    std::string name;
    std::vector<float> values;  // empty in the chunk forms
};

// A preset file as read, checked for itself but not yet against a plug-in.
struct Preset {
    // named: no file of that name, so a program of the plug-in by its name
    // (an LV2 preset by its label or URI).
    enum class Form { text, program, programChunk, bank, bankChunk, named };
    Form form = Form::text;
    std::vector<PresetValue> textValues;  // the text form
    int32_t pluginId = 0;
    int32_t parameterCount = 0;           // as the program records say
    std::vector<PresetProgram> programs;  // one for a program file, each of a bank
    std::vector<unsigned char> chunk;     // the chunk forms
    std::optional<int> currentProgram;    // banks of format version 2
    std::string name;                     // the named form
};

enum class PresetFileKind { program, bank };

// .fxp is a program file, .fxb a bank (any case); nothing for other names.
std::optional<PresetFileKind> presetFileKind(const std::string& path);

// Writes the plug-in's current program (.fxp) or all its programs (.fxb),
// with its chunk when its flags say it keeps one; any other name gets the
// text form of the current values. Written beside `path` and renamed into
// place. Throws Failure.
void savePreset(Plugin& plugin, const std::string& path);

// Reads a preset file of any form, told apart by its content. Throws
// Failure naming the file and what is wrong with it.
Preset readPreset(const std::string& path);

// Gives the preset to the plug-in: values, names and programs, or the chunk
// through effSetChunk. Throws Failure naming the file when the preset is for
// another plug-in or does not fit this one.
void applyPreset(Plugin& plugin, const Preset& preset, const std::string& path);

}  // namespace plughost
