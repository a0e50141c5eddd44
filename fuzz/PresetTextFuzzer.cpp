// The text of a preset, as any file may hold it: it loads only when it is one
// JSON object, and whatever it holds leaves every parameter finite and in
// range and the sound finite.
#include "FuzzedInstance.h"

#include <cstddef>
#include <cstdint>

using wrenlow::fuzz::fail;
using wrenlow::fuzz::FuzzedInstance;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static FuzzedInstance fuzzed;
    if (size > 1 << 20)
        return -1;

    // As a file's text is read: UTF-8 when valid, Windows-1252 otherwise.
    const auto text = juce::String::createStringFromData(data, static_cast<int>(size));
    const auto json = juce::JSON::parse(text);
    const auto isObject = json.getDynamicObject() != nullptr;
    if (fuzzed.presets().applyPresetJson(json) != isObject)
        fail("applying a parsed preset disagrees with the parse");

    fuzzed.requireParametersInRange();
    fuzzed.requireFiniteOutput();
    return 0;
}
