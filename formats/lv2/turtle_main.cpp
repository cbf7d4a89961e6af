// Writes an LV2 bundle's Turtle (manifest, plug-in, presets) at build time
// from the effect itself, through the same port layout its instances use:
// names, units, ranges, defaults and steps are never written twice.
//
//   lv2_turtle BUNDLE_DIR URI "PRODUCT NAME" BINARY CLASS MINOR MICRO UI_BINARY
//
// UI_BINARY is the editor's X11 UI library in the bundle, or - for none.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "formats/lv2/port_layout.h"
#include "frame/effect_base.h"

namespace {

// The host callback handed to createEffectRecord answers audioMasterVersion with 2400 and every
// other opcode with 0, so the effect is made with no host behind it and only its own description
// is read.
VstIntPtr VSTCALLBACK noHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

// Every Turtle file written here starts with the full prefix set, so each writer can use any of
// these prefixes without tracking which ones it needs.
const char* const kPrefixes =
    "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix midi: <http://lv2plug.in/ns/ext/midi#> .\n"
    "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix time: <http://lv2plug.in/ns/ext/time#> .\n"
    "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
    "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n\n";

// Wraps text in double quotes and puts a backslash before each quote or backslash inside it; for
// example, Say "hi" becomes "Say \"hi\"". All other characters, newlines included, pass through
// unchanged.
std::string quoted(const std::string& text) {
    std::string result = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') result += '\\';
        result += c;
    }
    return result + "\"";
}

// A decimal Turtle reads as the same float (or double) again.
std::string number(double value) {
    char text[40];
    // %.9g keeps nine significant digits, which is enough for any float to read back as the same
    // float; 0.1f widened to double prints as 0.100000001.
    std::snprintf(text, sizeof text, "%.9g", value);
    std::string result = text;
    // A bare 30 would read in Turtle as an integer, so ".0" is added whenever no point, exponent
    // or "n" (from nan or inf) appears. So 30 becomes 30.0, while 1e+06 and 0.5 stay as they are.
    if (result.find_first_of(".en") == std::string::npos) result += ".0";
    return result;
}

// The label as an LV2 unit: the units the LV2 unit vocabulary has, and a
// unit of its own for any other label.
std::string unitOf(const std::string& label) {
    // Only these exact, case-sensitive labels map onto the LV2 units vocabulary; "db" or "hz"
    // would fall through to a unit of their own.
    static const std::pair<const char*, const char*> kKnown[] = {
        {"dB", "units:db"},   {"%", "units:pc"},       {"Hz", "units:hz"},
        {"BPM", "units:bpm"}, {"Beats", "units:beat"}, {"ms", "units:ms"},
    };
    // An empty label yields an empty string, and writeControlPort then writes no units:unit line
    // at all.
    if (label.empty()) return "";
    for (const auto& [text, unit] : kKnown)
        if (label == text) return unit;
    // Any other label becomes an anonymous unit whose label and symbol are the label itself and
    // which renders as the number followed by it; a label "st" renders as "%f st".
    return "[ a units:Unit ; rdfs:label " + quoted(label) + " ; units:symbol " + quoted(label) + " ; units:render " +
           quoted("%f " + label) + " ]";
}

// Writes one control port block from the layout's description. Input ports and the current-value
// output ports share range, unit, properties and scale points, so the two stay alike.
void writeControlPort(std::ostream& out, uint32_t index, const std::string& direction, const std::string& symbol,
                      const std::string& name, const lv2::ParameterPort& port, float defaultValue) {
    out << "    lv2:port [\n        a lv2:" << direction << ", lv2:ControlPort ;\n"
        << "        lv2:index " << index << " ;\n        lv2:symbol " << quoted(symbol) << " ;\n"
        << "        lv2:name " << quoted(name) << " ;\n";
    // Only input ports get a default. It is the 0..1 default turned into the port's figure by
    // figureOf, which is the same conversion the presets use.
    if (direction == "InputPort") out << "        lv2:default " << number(port.figureOf(defaultValue)) << " ;\n";
    out << "        lv2:minimum " << number(static_cast<float>(port.minimum)) << " ;\n"
        << "        lv2:maximum " << number(static_cast<float>(port.maximum)) << " ;\n";
    const std::string unit = unitOf(port.unit);
    if (!unit.empty()) out << "        units:unit " << unit << " ;\n";
    // Toggles are marked both toggled and integer. Step kinds become an enumeration, and are
    // marked integer only when the port reports integral figures.
    if (port.figure.kind == FigureKind::toggle) {
        out << "        lv2:portProperty lv2:toggled, lv2:integer ;\n";
    } else if (port.figure.kind == FigureKind::steps) {
        out << "        lv2:portProperty lv2:enumeration" << (port.integral() ? ", lv2:integer" : "") << " ;\n";
    }
    // One scale point is written per named step, at that step's figure.
    for (const lv2::Step& step : port.steps)
        out << "        lv2:scalePoint [ rdfs:label " << quoted(step.name) << " ; rdf:value "
            << number(static_cast<float>(step.figure)) << " ] ;\n";
    // A lowest name adds one more scale point, placed at the port's minimum.
    if (port.figure.lowestName != nullptr)
        out << "        lv2:scalePoint [ rdfs:label " << quoted(port.figure.lowestName) << " ; rdf:value "
            << number(static_cast<float>(port.minimum)) << " ] ;\n";
    out << "    ] ;\n";
}

// Names and symbols here go between quotes without quoted(), so they must contain no quote or
// backslash.
void writeAudioPort(std::ostream& out, uint32_t index, const char* direction, const char* symbol, const char* name) {
    out << "    lv2:port [\n        a lv2:" << direction << ", lv2:AudioPort ;\n        lv2:index " << index
        << " ;\n        lv2:symbol \"" << symbol << "\" ;\n        lv2:name \"" << name << "\" ;\n    ] ;\n";
}

// Holds the eight command-line arguments in usage order. A uiBinary of "-" means no UI, and the
// UI's URI is the plug-in's URI with ":ui" appended.
struct Bundle {
    std::string folder, uri, name, binary, pluginClass, minor, micro, uiBinary;
    bool hasUi() const { return uiBinary != "-"; }
    std::string uiUri() const { return uri + ":ui"; }
};

std::string programName(AEffect* effect) {
    // The buffer is zeroed so that an effect writing no name still yields an empty string rather
    // than stack contents.
    char text[64] = {};
    effect->dispatcher(effect, effGetProgramName, 0, 0, text, 0.0f);
    return text;
}

void writePlugin(std::ostream& out, const Bundle& bundle, const lv2::PortLayout& layout) {
    out << kPrefixes << "<" << bundle.uri << ">\n    a lv2:Plugin, lv2:" << bundle.pluginClass << ", doap:Project ;\n"
        << "    doap:name " << quoted(bundle.name) << " ;\n"
        << "    doap:license <https://spdx.org/licenses/ISC> ;\n"
        << "    doap:maintainer [ foaf:name \"The Ketterhollow suite's maintainers\" ] ;\n"
        << "    lv2:minorVersion " << bundle.minor << " ;\n    lv2:microVersion " << bundle.micro << " ;\n";
    // urid:map is required only when the layout takes events, which also decides whether the atom
    // port and current-value output ports exist below.
    if (layout.takesEvents) out << "    lv2:requiredFeature urid:map ;\n";
    if (bundle.hasUi()) out << "    ui:ui <" << bundle.uiUri() << "> ;\n";
    writeAudioPort(out, lv2::PortLayout::kAudioInLeft, "InputPort", "in_l", "In L");
    writeAudioPort(out, lv2::PortLayout::kAudioInRight, "InputPort", "in_r", "In R");
    writeAudioPort(out, lv2::PortLayout::kAudioOutLeft, "OutputPort", "out_l", "Out L");
    writeAudioPort(out, lv2::PortLayout::kAudioOutRight, "OutputPort", "out_r", "Out R");
    // Each port block carries its index from the layout, so the order in which blocks are written
    // does not matter to hosts.
    for (uint32_t i = 0; i < layout.count(); ++i) {
        const lv2::ParameterPort& port = layout.parameters[i];
        writeControlPort(out, layout.parameterPort(i), "InputPort", port.symbol, port.name, port, layout.defaults[i]);
    }
    out << "    lv2:port [\n        a lv2:InputPort, lv2:ControlPort ;\n        lv2:index " << layout.enabledPort()
        << " ;\n        lv2:symbol \"enabled\" ;\n        lv2:name \"Enabled\" ;\n"
        << "        lv2:designation lv2:enabled ;\n        lv2:portProperty lv2:toggled, lv2:integer ;\n"
        << "        lv2:default 1 ;\n        lv2:minimum 0 ;\n        lv2:maximum 1 ;\n    ] ;\n";
    if (layout.takesEvents) {
        out << "    lv2:port [\n        a lv2:InputPort, atom:AtomPort ;\n        lv2:index " << layout.eventPort()
            << " ;\n        lv2:symbol \"control\" ;\n        lv2:name \"Control\" ;\n"
            << "        atom:bufferType atom:Sequence ;\n        atom:supports midi:MidiEvent, time:Position ;\n"
            << "        lv2:designation lv2:control ;\n    ] ;\n";
        for (uint32_t i = 0; i < layout.count(); ++i) {
            const lv2::ParameterPort& port = layout.parameters[i];
            writeControlPort(out, layout.currentValuePort(i), "OutputPort", "current_" + port.symbol,
                             port.name + " (current)", port, layout.defaults[i]);
        }
    }
    // Every earlier statement ends in ";", so this line's "." is what closes the plug-in's
    // subject.
    out << "    lv2:optionalFeature lv2:hardRTCapable .\n";
    if (!bundle.hasUi()) return;
    // The editor needs the host's window; it follows the values in use
    // through the output ports.
    out << "\n<" << bundle.uiUri() << ">\n    a ui:X11UI ;\n    lv2:requiredFeature ui:parent ;\n"
        << "    lv2:optionalFeature ui:resize, ui:touch, ui:noUserResize ;\n"
        << "    lv2:extensionData ui:idleInterface, ui:showInterface";
    // The UI subscribes to each current-value port with the float protocol. Those ports exist only
    // when the layout takes events, so they are listed under the same check.
    if (layout.takesEvents) {
        for (uint32_t i = 0; i < layout.count(); ++i)
            out << " ;\n    ui:portNotification [ ui:plugin <" << bundle.uri << "> ; lv2:symbol "
                << quoted("current_" + layout.parameters[i].symbol) << " ; ui:protocol ui:floatProtocol ]";
    }
    // Closes the UI subject whether or not any notification entries were written.
    out << " .\n";
}

std::string presetUri(const Bundle& bundle, VstInt32 program) {
    // Preset URIs count from 1, so program 0 gets the URI ending ":preset:1".
    return bundle.uri + ":preset:" + std::to_string(program + 1);
}

void writePresets(std::ostream& out, const Bundle& bundle, AEffect* effect, const lv2::PortLayout& layout) {
    out << kPrefixes;
    for (VstInt32 program = 0; program < effect->numPrograms; ++program) {
        // Each program is selected in turn, and its parameters are read back through getParameter
        // and turned into port figures.
        effect->dispatcher(effect, effSetProgram, 0, program, nullptr, 0.0f);
        out << "<" << presetUri(bundle, program) << ">\n    a pset:Preset ;\n    lv2:appliesTo <" << bundle.uri
            << "> ;\n    rdfs:label " << quoted(programName(effect)) << " ;\n";
        for (uint32_t i = 0; i < layout.count(); ++i)
            out << "    lv2:port [ lv2:symbol " << quoted(layout.parameters[i].symbol) << " ; pset:value "
                << number(layout.parameters[i].figureOf(effect->getParameter(effect, static_cast<VstInt32>(i))))
                << " ] " << (i + 1 < layout.count() ? ";" : ".") << "\n";
        out << "\n";
    }
    // Leaves the effect on program 0 again after visiting every program.
    effect->dispatcher(effect, effSetProgram, 0, 0, nullptr, 0.0f);
}

void writeManifest(std::ostream& out, const Bundle& bundle, AEffect* effect, const std::string& pluginFile) {
    out << kPrefixes << "<" << bundle.uri << ">\n    a lv2:Plugin ;\n    lv2:binary <" << bundle.binary
        << "> ;\n    rdfs:seeAlso <" << pluginFile << "> .\n";
    if (bundle.hasUi())
        out << "\n<" << bundle.uiUri() << ">\n    a ui:X11UI ;\n    ui:binary <" << bundle.uiBinary
            << "> ;\n    rdfs:seeAlso <" << pluginFile << "> .\n";
    // Presets are listed only when there are two or more programs, which matches main writing
    // presets.ttl only in that case.
    if (effect->numPrograms < 2) return;
    for (VstInt32 program = 0; program < effect->numPrograms; ++program)
        out << "\n<" << presetUri(bundle, program) << ">\n    a pset:Preset ;\n    lv2:appliesTo <" << bundle.uri
            << "> ;\n    rdfs:seeAlso <presets.ttl> .\n";
}

bool writeFile(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    // The stream's state reports both failure cases: a file that could not be opened and a write
    // that failed.
    return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 9) {
        std::cerr << "usage: lv2_turtle BUNDLE_DIR URI NAME BINARY CLASS MINOR MICRO UI_BINARY\n";
        return 2;
    }
    const Bundle bundle{argv[1], argv[2], argv[3], argv[4], argv[5], argv[6], argv[7], argv[8]};
    AEffect* effect = createEffectRecord(noHost);
    if (effect == nullptr) {
        std::cerr << "lv2_turtle: the effect could not be made\n";
        return 1;
    }
    // The layout is built once from the live effect, and both the plug-in file and the presets use
    // it, so port symbols and figures agree between them.
    const lv2::PortLayout layout = lv2::layoutOf(effect);
    // The stem is the binary's name up to its last dot; undulix.so gives undulix.ttl. A name with
    // no dot is kept whole, because rfind returns npos and substr then takes everything.
    const std::string stem = bundle.binary.substr(0, bundle.binary.rfind('.'));
    std::ostringstream plugin, manifest, presets;
    writePlugin(plugin, bundle, layout);
    writeManifest(manifest, bundle, effect, stem + ".ttl");
    // The && stops at the first failed write, so no manifest is written when the plug-in file
    // could not be.
    bool written = writeFile(bundle.folder + "/" + stem + ".ttl", plugin.str()) &&
                   writeFile(bundle.folder + "/manifest.ttl", manifest.str());
    if (effect->numPrograms > 1) {
        writePresets(presets, bundle, effect, layout);
        written = written && writeFile(bundle.folder + "/presets.ttl", presets.str());
    }
    // The effect is closed before any failure is reported, whether or not the writes succeeded.
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    if (!written) {
        std::cerr << "lv2_turtle: cannot write into " << bundle.folder << "\n";
        return 1;
    }
    return 0;
}
