// End-to-end tests of wrenlow-render's presets: the built program, a HOME of
// its own with factory and user presets, preset files in a temporary folder.

#include "RenderProgramRig.h"

#include <cstring>

namespace
{
using namespace wrenlow::render::test;

// Only builds the path inside the given HOME; the folder may not exist yet.
juce::File userPresetFolder(const juce::File& home)
{
    return home.getChildFile("Library/Wrenlow/Presets/User");
}

// The file name without .json is the name the preset is listed and asked for by. The assertions
// leave just this helper when they fail, so the calling test goes on, though it is already marked
// as failed.
void writeUserPreset(const juce::File& home, const juce::String& name, const juce::String& json)
{
    const auto file = userPresetFolder(home).getChildFile(name + ".json");
    // This also succeeds when the folder is already there, so a test can write several presets
    // into one HOME.
    ASSERT_TRUE(file.getParentDirectory().createDirectory());
    ASSERT_TRUE(file.replaceWithText(json));
}

// Compares bits and not values: 0.0 and -0.0 count as different, and there is no tolerance for
// rounding.
bool sameSamples(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // The sizes must match before memcmp runs, or it would read past the end of the shorter
    // buffer.
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int channel = 0; channel < a.getNumChannels(); ++channel)
        if (std::memcmp(a.getReadPointer(channel), b.getReadPointer(channel),
                        sizeof(float) * static_cast<size_t>(a.getNumSamples())) != 0)
            return false;
    return true;
}

TEST(RenderPresets, ListsFactoryAndUserPresetsSortedIgnoringCase)
{
    TempFolder home;
    // The lower-case names are chosen for the sort. By character code both would land after
    // "Triplet Feel"; ignoring case, "alpha" comes first and "delta" falls between "Clean Repeat"
    // and "Dotted Eighth".
    writeUserPreset(home.path(), "alpha", R"({"parameters": {"feedback": 0.1}})");
    writeUserPreset(home.path(), "delta", R"({"parameters": {"feedback": 0.2}})");

    // Twice: the first run installs the factory presets into the new HOME.
    for (const auto* when : {"first run", "second run"})
    {
        SCOPED_TRACE(when);
        const auto run = runRenderSeparated({"--list-presets"}, {home.path(), home.path()});
        ASSERT_EQ(run.exitCode, 0) << run.errorOutput;

        const juce::StringArray expected{
            "alpha",           "Cathedral Wash",       "Clean Repeat",       "delta",
            "Dotted Eighth",   "Dotted Quarter Space", "Dub Throw",          "Eighth Note Sync",
            "Endless Repeats", "Haas Widener",         "Lo-Fi Drift",        "Long Ambient",
            "Ping Pong Style", "Quarter Note Echo",    "Quintuplet Scatter", "Resonant Comb",
            "Runaway",         "Short Slap",           "Sixteenth Stutter",  "Sixteenth Triplet Roll",
            "Slow Chorus",     "Stereo Wide",          "Subtle Doubler",     "Swell Pad",
            "Tape Echo",       "Triplet Feel"};
        // The whole of stdout must match, one name to a line with a final newline, so a stray log
        // line there would fail the test.
        EXPECT_EQ(run.output, expected.joinIntoString("\n") + "\n");
        // Other lines may appear on stderr, but none from the renderer itself.
        EXPECT_FALSE(run.errorOutput.contains("wrenlow-render:")) << run.errorOutput;
    }
}

// A preset, by name or from a file, must give exactly the render that setting
// the same values by hand gives: the renderer adds nothing of its own.
TEST(RenderPresets, PresetRendersLikeTheSameValuesSet)
{
    TempFolder home;
    TempFolder folder;
    // 60000 samples at 48000 Hz last 1.25 s. The longest delay spelled out below, a dotted quarter
    // at 120 BPM, is 750 ms, so its first echo still falls inside the input's length.
    writeAudio(folder / "in.wav", noise(2, 60000), 48000.0);

    // Preset files hold values scaled to 0..1 while --set uses the parameter's unit, so 0.5 here
    // pairs with feedback=50 below.
    writeUserPreset(home.path(), "mine",
                    R"({"parameters": {"feedback": 0.5}, "version": "1.9.1", "plugin": "Wrenlow"})");
    // Factory presets are looked up first, so this one must never be used.
    writeUserPreset(home.path(), "Clean Repeat", R"({"parameters": {"feedback": 0.95, "wet": 1.0}})");

    // The keys are pointers, so the map is ordered by address and not by text. That does no harm
    // here because the loop just writes each file.
    const std::map<const char*, const char*> presetFiles{
        {"half.json", R"({"parameters": {"feedback": 0.5}, "version": "1.9.1", "plugin": "Wrenlow"})"},
        {"bypassed.json", R"({"parameters": {"feedback": 0.5, "bypass": 1.0}})"},
        {"odd.json", R"({"parameters": {"feedback": "loud", "wet": 0, "colour": 0.3}})"},
        {"bare.json", "{}"},
    };
    for (const auto& [name, text] : presetFiles)
        ASSERT_TRUE((folder / name).replaceWithText(text));
    const auto file = [&](const char* name) { return (folder / name).getFullPathName(); };

    struct Case
    {
        const char* what;
        juce::StringArray withPreset;
        juce::StringArray withSettings;
    };
    // Each row must render the same from both argument lists. "Clean Repeat" pairs with
    // feedback=55, so using the user's preset of that name, with 0.95, would show. The Dub Throw
    // row spells out every value that differs from the defaults. In odd.json "loud" falls back to
    // the default, the unknown "colour" is ignored and wet still becomes 0.
    const std::vector<Case> cases{
        {"factory preset", {"--preset", "Clean Repeat"}, {"--set", "feedback=55"}},
        {"--set after the preset wins",
         {"--preset", "Clean Repeat", "--set", "feedback=10"},
         {"--set", "feedback=10"}},
        {"--set before the preset still wins",
         {"--set", "feedback=10", "--preset", "Clean Repeat"},
         {"--set", "feedback=10"}},
        {"synced factory preset with an override",
         {"--preset", "Dub Throw", "--set", "feedback=10", "--tempo", "120"},
         {"--set", "time=500", "--set", "sync=on", "--set", "division=1/4D", "--set", "feedback=10", "--set",
          "spread=20", "--set", "mod=10", "--set", "wet=45", "--set", "dry=100", "--tempo", "120"}},
        {"user preset", {"--preset", "mine"}, {"--set", "feedback=50"}},
        {"preset file", {"--preset-file", file("half.json")}, {"--set", "feedback=50"}},
        {"relative preset file", {"--preset-file", "half.json"}, {"--set", "feedback=50"}},
        {"a preset file leaves bypass alone",
         {"--preset-file", file("bypassed.json")},
         {"--set", "feedback=50"}},
        {"what is not a number goes to its default", {"--preset-file", file("odd.json")}, {"--set", "wet=0"}},
        {"an object without parameters changes nothing", {"--preset-file", file("bare.json")}, {}},
    };

    // Uses expectations because the assertion macros return nothing and so cannot be used in a
    // function that returns a value. A failed run is noted here, and the caller checks whether
    // there is audio to compare.
    const auto renderWith = [&](const juce::StringArray& args,
                                const char* outName) -> std::optional<AudioFile>
    {
        // The folder given as the second path lets the row with the bare name "half.json" find its
        // file.
        const auto run = runRenderSeparated(withFiles(args, folder / "in.wav", folder / outName),
                                            {home.path(), folder.path()});
        EXPECT_EQ(run.exitCode, 0) << run.errorOutput;
        EXPECT_FALSE(run.errorOutput.contains("wrenlow-render:")) << run.errorOutput;
        return readAudio(folder / outName);
    };

    // A render with no options, used to show that each row really changes the sound. Without it, a
    // preset and settings that were both ignored would still match each other.
    const auto defaults = renderWith({}, "defaults.wav");
    ASSERT_TRUE(defaults.has_value());

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto fromPreset = renderWith(c.withPreset, "preset.wav");
        const auto fromSettings = renderWith(c.withSettings, "settings.wav");
        ASSERT_TRUE(fromPreset.has_value() && fromSettings.has_value());
        EXPECT_TRUE(sameSamples(fromPreset->samples, fromSettings->samples)) << "not bit-identical";
        // The row for bare.json has no settings and must equal the defaults, so it is left out of
        // this check.
        if (!c.withSettings.isEmpty())
        {
            EXPECT_FALSE(sameSamples(fromSettings->samples, defaults->samples))
                << "the values make no audible difference";
        }
    }
}

// When a preset cannot be loaded the run stops before any output is written.
// stderr then holds the preset manager's own lines, as the plug-in logs them,
// followed by the renderer's one line, which is last so that it is what the
// user sees above the prompt.
TEST(RenderPresets, PresetThatCannotBeLoadedFailsWithoutTouchingAnyFile)
{
    TempFolder home;
    TempFolder folder;
    writeAudio(folder / "in.wav", noise(2, 4800), 48000.0);
    // Valid JSON, but a list and not an object. The name is found, so the failure comes from
    // reading the preset and not from looking it up.
    writeUserPreset(home.path(), "broken", "[1,2]");
    ASSERT_TRUE((folder / "list.json").replaceWithText("[1,2]"));
    ASSERT_TRUE((folder / "invalid.json").replaceWithText(R"({"parameters": {"feedback": 0.5)"));
    ASSERT_TRUE((folder / "text.json").replaceWithText(R"("Clean Repeat")"));
    ASSERT_TRUE((folder / "empty.json").create());
    ASSERT_TRUE((folder / "adir").createDirectory());
    const auto file = [&](const char* name) { return (folder / name).getFullPathName(); };

    struct Case
    {
        juce::StringArray args;
        const char* reason;
    };
    // Lookup by name is case-sensitive, so "clean repeat" is not found even though the listing
    // sorts without regard to case.
    const std::vector<Case> cases{
        {{"--preset", "Nope"}, "no preset named 'Nope' (see --list-presets)"},
        {{"--preset", "clean repeat"}, "no preset named 'clean repeat'"},
        {{"--preset", "broken"}, "preset 'broken' could not be read"},
        {{"--preset-file", file("missing.json")}, "does not exist"},
        {{"--preset-file", file("adir")}, "is a folder"},
        {{"--preset-file", file("list.json")}, "is not a preset"},
        {{"--preset-file", file("invalid.json")}, "is not a preset"},
        {{"--preset-file", file("text.json")}, "is not a preset"},
        {{"--preset-file", file("empty.json")}, "is not a preset"},
    };

    for (const auto& c : cases)
    {
        // Runs each failure twice: no output may appear where there was none, and an existing one
        // must keep its content.
        for (const auto preExisting : {false, true})
        {
            SCOPED_TRACE(c.args.joinIntoString(" ") + (preExisting ? ", with an existing output" : ""));
            (folder / "out.wav").deleteFile();
            if (preExisting)
            {
                ASSERT_TRUE((folder / "out.wav").replaceWithText("precious earlier render"));
            }

            // Taken after the set-up and just before the run, so the comparison covers the input
            // and the preset files as well as the output.
            const auto before = snapshot(folder.path());
            const auto run = runRenderSeparated(withFiles(c.args, folder / "in.wav", folder / "out.wav"),
                                                {home.path(), {}});
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_TRUE(run.output.isEmpty()) << run.output;
            EXPECT_TRUE(snapshot(folder.path()) == before) << "files now: " << listing(folder.path());

            // Also stops on an empty stderr, before the last line is picked out below.
            ASSERT_TRUE(run.errorOutput.endsWith("\n")) << run.errorOutput;
            auto lines = juce::StringArray::fromLines(run.errorOutput.trimEnd());
            const auto last = lines[lines.size() - 1];
            EXPECT_TRUE(last.startsWith("wrenlow-render: ")) << run.errorOutput;
            EXPECT_TRUE(last.contains(c.reason)) << run.errorOutput;
            // With the renderer's line removed, whatever is left must come from the manager.
            // Having nothing left is fine too, as the loop then checks no lines.
            lines.remove(lines.size() - 1);
            for (const auto& line : lines)
                EXPECT_TRUE(line.startsWith("[PresetManager] "))
                    << "only the manager's lines come before: " << line;
        }
    }
}
} // namespace
