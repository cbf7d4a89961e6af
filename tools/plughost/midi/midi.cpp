/*
 * Parses the --cc and --program-change option texts into MIDI messages on channel 1, each with a
 * time, and turns timed messages into sample frames in time order. Every usage error quotes the
 * whole option text.
 */
#include "midi/midi.h"

#include <algorithm>

#include "cli/errors.h"
#include "cli/text.h"

namespace plughost {

namespace {

// parseCount gives no value for text that is no count; that and anything above 127 are usage
// errors.
uint8_t dataByte(const std::string& text, const std::string& option, const std::string& what,
                 const std::string& whole) {
    const auto value = parseCount(text);
    if (!value || *value > 127)
        throw UsageError(option + " " + inQuotes(whole) + ": " + what + " must be a whole number from 0 to 127");
    return static_cast<uint8_t>(*value);
}

// Splits "TIME:REST" at the last ':' before any '=': a time may be written
// as a clock (1:02.5), and what follows has no colon.
void splitTime(const std::string& text, const std::string& option, const std::string& form, std::string& time,
               std::string& rest) {
    // With no '=', find returns npos and rfind searches the whole text. Example: "1:02.5:7=64"
    // splits into time "1:02.5" and rest "7=64"; "0:5" into "0" and "5".
    const auto colon = text.rfind(':', text.find('='));
    if (colon == std::string::npos) throw UsageError(option + " " + inQuotes(text) + " is not " + form);
    time = text.substr(0, colon);
    rest = text.substr(colon + 1);
}

}  // namespace

TimedMidiMessage parseControlChange(const std::string& text) {
    const std::string option = "--cc";
    std::string time, rest;
    splitTime(text, option, "TIME:CONTROLLER=VALUE", time, rest);
    const auto equals = rest.find('=');
    if (equals == std::string::npos) throw UsageError(option + " " + inQuotes(text) + " is not TIME:CONTROLLER=VALUE");
    TimedMidiMessage result;
    result.time = parseTimePosition(time, option);
    // 0xB0 is control change on channel 1; parseProgramChange below uses 0xC0 and leaves the third
    // byte 0.
    result.message.bytes[0] = 0xB0;
    result.message.bytes[1] = dataByte(rest.substr(0, equals), option, "the controller", text);
    result.message.bytes[2] = dataByte(rest.substr(equals + 1), option, "the value", text);
    return result;
}

TimedMidiMessage parseProgramChange(const std::string& text) {
    const std::string option = "--program-change";
    std::string time, rest;
    splitTime(text, option, "TIME:N", time, rest);
    TimedMidiMessage result;
    result.time = parseTimePosition(time, option);
    result.message.bytes[0] = 0xC0;
    result.message.bytes[1] = dataByte(rest, option, "the program", text);
    return result;
}

std::vector<ScheduledMidi> schedule(const std::vector<TimedMidiMessage>& messages, double sampleRate) {
    std::vector<ScheduledMidi> result;
    result.reserve(messages.size());
    for (const auto& timed : messages) result.push_back({toFrames(timed.time, sampleRate), timed.message});
    // Sorting on frame alone with stable_sort is what keeps messages sharing a frame in input
    // order.
    std::stable_sort(result.begin(), result.end(),
                     [](const ScheduledMidi& a, const ScheduledMidi& b) { return a.frame < b.frame; });
    return result;
}

}  // namespace plughost
