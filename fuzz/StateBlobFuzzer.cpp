// A host hands the plug-in a saved state: a project's, an old version's, a
// hand-edited or damaged one. Whatever it is, restoring it must leave every
// parameter finite and in range, a save of the result must restore to itself,
// and the sound must stay finite.
#include "FuzzedInstance.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>

using wrenlow::fuzz::fail;
using wrenlow::fuzz::FuzzedInstance;

namespace
{
// The XML of a saved state (after JUCE's 8-byte header).
std::string textOf(const juce::MemoryBlock& blob)
{
    return blob.getSize() > 9 ? std::string(static_cast<const char*>(blob.getData()) + 8, blob.getSize() - 9) : "";
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static FuzzedInstance fuzzed;
    auto& processor = fuzzed.processor();
    if (size > INT_MAX)
        return -1;

    processor.setStateInformation(data, static_cast<int>(size));
    fuzzed.requireParametersInRange();

    juce::MemoryBlock saved;
    processor.getStateInformation(saved);
    processor.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    fuzzed.requireParametersInRange();

    juce::MemoryBlock savedAgain;
    processor.getStateInformation(savedAgain);
    if (savedAgain != saved)
        fail("a saved state does not restore to itself:\n" + textOf(saved) + "\n" + textOf(savedAgain));

    fuzzed.requireFiniteOutput();
    return 0;
}
