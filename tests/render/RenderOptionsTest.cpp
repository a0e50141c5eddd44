/*
 * Checks how a command line becomes a RenderOptions value, or one line saying why it was refused.
 * Two tables drive parseArguments: accepted lines are compared with edited defaults, and refused
 * lines with a piece of their message. A third test feeds parsePlainValue directly from the
 * plug-in's parameter table, so the accepted ranges follow that table and not numbers copied here.
 * The last test passes parsed options on to optionWarnings and counts what comes back. No file is
 * opened and the tests share no state, so the file names in the tables are just text.
 */
#include "RenderOptions.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using wrenlow::render::Action;
using wrenlow::render::FileType;
using wrenlow::render::OutputFormat;
using wrenlow::render::ParameterSetting;
using wrenlow::render::PresetSource;
using wrenlow::render::RenderOptions;
using wrenlow::render::SampleEncoding;
using Args = std::vector<std::string>;

// One accepted command line. The expected result is stored as an edit and not as a whole object,
// so a row names just the fields its arguments should change.
struct GoodCase
{
    Args args;
    std::function<void(RenderOptions&)> expect; // edits the defaults into what parsing must give
};

// Compares field by field so that a failure names the field that differs. A field added to
// RenderOptions must be added here as well, or the table of good command lines will pass whatever
// the parser puts in it.
void expectSameOptions(const RenderOptions& actual, const RenderOptions& expected)
{
    EXPECT_EQ(actual.action, expected.action);
    EXPECT_EQ(actual.inputPath, expected.inputPath);
    EXPECT_EQ(actual.outputPath, expected.outputPath);
    EXPECT_EQ(actual.useDemoInput, expected.useDemoInput);
    EXPECT_EQ(actual.preset, expected.preset);
    EXPECT_EQ(actual.settings, expected.settings);
    EXPECT_EQ(actual.tempoBpm, expected.tempoBpm);
    EXPECT_EQ(actual.bypass, expected.bypass);
    EXPECT_EQ(actual.appendTail, expected.appendTail);
    EXPECT_EQ(actual.blockSize, expected.blockSize);
    // Compared inside EXPECT_TRUE, so a failure here says only that the formats differ and does
    // not print the two values.
    EXPECT_TRUE(actual.outputFormat == expected.outputFormat);
    EXPECT_EQ(actual.encoding, expected.encoding);
    EXPECT_EQ(actual.batchInputs, expected.batchInputs);
    EXPECT_EQ(actual.outputFolder, expected.outputFolder);
    EXPECT_EQ(actual.batchType, expected.batchType);
    EXPECT_EQ(actual.jobs, expected.jobs);
}

// Builds the trace text for a failing row. The brackets keep empty arguments and inner spaces
// visible: {"--preset", ""} becomes "[--preset] [] ".
std::string joined(const Args& args)
{
    std::string text;
    for (const auto& arg : args)
        text += "[" + arg + "] ";
    return text;
}

// Shared edit for rows that use the usual two files. It leaves outputFormat alone, so those rows
// also require that a .wav output without --bits gives the default format.
void withFiles(RenderOptions& o)
{
    o.inputPath = "in.wav";
    o.outputPath = "out.wav";
}

TEST(RenderOptions, AcceptsGoodCommandLines)
{
    // Each row pairs the arguments with the edit that turns default options into the expected
    // ones. Range limits are tested here from the accepted side; the table of bad command lines
    // holds the nearest refused values, such as time=2000 here and time=2001 there.
    const std::vector<GoodCase> cases{
        {{"in.wav", "out.wav"}, withFiles},
        {{"--set", "time=375", "--set", "feedback=60", "in.wav", "out.wav"},
         [](RenderOptions& o)
         {
             withFiles(o);
             // Continuous values are kept in the parameter's own unit, so time=375 is stored as
             // 375 and is not scaled to 0..1.
             o.settings = {{"time", 375.0f}, {"feedback", 60.0f}};
         }},
        // Range ends are inside the range; "=" form; later settings are kept in order.
        {{"--set=time=1", "in.wav", "--set", "time=2000", "out.wav", "--set", "wet=0", "--set", "dry=100"},
         [](RenderOptions& o)
         {
             withFiles(o);
             // Both time entries must survive. The parser records each setting and does not merge
             // repeats, so whoever applies the list has to go through it in order for the last one
             // to win. In "--set=time=1" only the first "=" ends the option name.
             o.settings = {{"time", 1.0f}, {"time", 2000.0f}, {"wet", 0.0f}, {"dry", 100.0f}};
         }},
        {{"--set", "time=12.5", "--set", "spread=0.1", "in.wav", "out.wav"},
         [](RenderOptions& o)
         {
             withFiles(o);
             o.settings = {{"time", 12.5f}, {"spread", 0.1f}};
         }},
        {{"--set", "sync=on", "--set", "sync=OFF", "--set", "sync=true", "--set", "sync=false", "--set",
          "sync=1", "--set", "bypass=0", "in.wav", "out.wav"},
         [](RenderOptions& o)
         {
             withFiles(o);
             // Switches are stored as 1 or 0 whichever word was typed. "OFF" shows that case is
             // ignored, and the bypass entry shows that a parameter with that id can be set this
             // way, apart from the --bypass flag, which fills its own field.
             o.settings = {{"sync", 1}, {"sync", 0}, {"sync", 1}, {"sync", 0}, {"sync", 1}, {"bypass", 0}};
         }},
        // Division by name (any case) or by index.
        {{"--set", "division=1/8D", "--set", "division=1/16(5)", "--set", "division=1/4t", "--set",
          "division=0", "--set", "division=11", "in.wav", "out.wav"},
         [](RenderOptions& o)
         {
             withFiles(o);
             // A division is stored as its index: 1/8D is 4, 1/16(5) is 11 and 1/4t, typed in
             // lower case, is 6. The plain numbers 0 and 11 are the two ends of the index range,
             // as 12 and -1 are refused in the other table.
             o.settings = {
                 {"division", 4}, {"division", 11}, {"division", 6}, {"division", 0}, {"division", 11}};
         }},
        {{"--tempo", "120", "--bypass", "--tail", "--block", "1", "in.wav", "out.wav"},
         [](RenderOptions& o)
         {
             withFiles(o);
             o.tempoBpm = 120.0;
             o.bypass = true;
             o.appendTail = true;
             // The smallest block size accepted; the next row has the largest, 65536. The values
             // just outside, 0 and 65537, are refused in the other table.
             o.blockSize = 1;
         }},
        {{"--tempo=97.5", "--block=65536", "in.wav", "out.wav"},
         [](RenderOptions& o)
         {
             withFiles(o);
             // Tempo may have a fraction, unlike the block size, which is refused when given as
             // 12.5.
             o.tempoBpm = 97.5;
             o.blockSize = 65536;
         }},
        {{"--demo", "out.wav"},
         [](RenderOptions& o)
         {
             // With --demo the single file is the output. inputPath must stay at its default,
             // which the comparison checks because this edit does not set it.
             o.useDemoInput = true;
             o.outputPath = "out.wav";
         }},
        {{"out.wav", "--demo"},
         [](RenderOptions& o)
         {
             // The flag comes after the file here, so the parser cannot decide that a name is the
             // input when it first meets it. It has to wait until the whole line has been read.
             o.useDemoInput = true;
             o.outputPath = "out.wav";
         }},
        // After "--" names that look like options are files; "-" alone is a file.
        {{"--", "--in.wav", "-o.wav"},
         [](RenderOptions& o)
         {
             // Without the "--" in front, both names would be read as options, as "-x" is in the
             // table of bad command lines.
             o.inputPath = "--in.wav";
             o.outputPath = "-o.wav";
         }},
        {{"-", "out.wav"},
         [](RenderOptions& o)
         {
             o.inputPath = "-";
             o.outputPath = "out.wav";
         }},
        // The output's extension (any case) chooses its type, --bits its samples.
        {{"in.ogg", "out.flac"},
         [](RenderOptions& o)
         {
             o.inputPath = "in.ogg";
             o.outputPath = "out.flac";
             // With no --bits, FLAC gets 24-bit samples. encoding is not edited here because it
             // holds what --bits asked for, while outputFormat holds the type and samples finally
             // chosen.
             o.outputFormat = {FileType::flac, SampleEncoding::int24};
         }},
        {{"--bits", "16", "in.wav", "OUT.AIF"},
         [](RenderOptions& o)
         {
             o.inputPath = "in.wav";
             o.outputPath = "OUT.AIF";
             // Giving --bits changes two fields: the request itself and the resolved format below.
             // A row that sets just one of them would fail.
             o.encoding = SampleEncoding::int16;
             o.outputFormat = {FileType::aiff, SampleEncoding::int16};
         }},
        {{"--demo", "--bits=24", "demo.wav"},
         [](RenderOptions& o)
         {
             o.useDemoInput = true;
             o.outputPath = "demo.wav";
             o.encoding = SampleEncoding::int24;
             o.outputFormat = {FileType::wav, SampleEncoding::int24};
         }},
        // The batch form: every file before or after -o is an input.
        {{"a.wav", "-o", "out", "b.ogg", "--set", "wet=50"},
         [](RenderOptions& o)
         {
             // The word after -o is taken as the folder, so "out" is not among the inputs, and the
             // rest keep their order on the line. inputPath and outputPath stay at their defaults
             // in the batch form.
             o.batchInputs = {"a.wav", "b.ogg"};
             o.outputFolder = "out";
             o.settings = {{"wet", 50.0f}};
         }},
        {{"--output-dir=out/", "--format", "flac", "--bits", "16", "-j", "3", "a.wav"},
         [](RenderOptions& o)
         {
             o.batchInputs = {"a.wav"};
             // The folder is kept as typed, with its trailing slash, so code that builds paths
             // from it must cope with both spellings.
             o.outputFolder = "out/";
             // The batch form records the type here and leaves outputFormat at its default, even
             // with --format and --bits both given. Code that handles a batch must therefore read
             // batchType and encoding.
             o.batchType = FileType::flac;
             o.encoding = SampleEncoding::int16;
             o.jobs = 3;
         }},
        // The version needs no files either, and gives way only to help.
        {{"--version"}, [](RenderOptions& o) { o.action = Action::showVersion; }},
        {{"--list-presets", "--version", "in.wav"}, [](RenderOptions& o) { o.action = Action::showVersion; }},
        {{"--version", "-h"}, [](RenderOptions& o) { o.action = Action::showHelp; }},
        // Help needs no files and ignores everything else that parses.
        {{"--help"}, [](RenderOptions& o) { o.action = Action::showHelp; }},
        {{"-h", "extra", "files", "here"}, [](RenderOptions& o) { o.action = Action::showHelp; }},
        // A preset is kept apart from the settings whatever the order on the
        // line: it is applied first, then the settings.
        {{"--set", "feedback=10", "--preset", "Dub Throw", "in.wav", "out.wav"},
         [](RenderOptions& o)
         {
             withFiles(o);
             // The kind tells a preset name from a path, so one field serves both options. That
             // fits the rule that they cannot be given together.
             o.preset = PresetSource{PresetSource::Kind::name, "Dub Throw"};
             o.settings = {{"feedback", 10.0f}};
         }},
        {{"--preset=Clean Repeat", "in.wav", "out.wav"},
         [](RenderOptions& o)
         {
             withFiles(o);
             o.preset = PresetSource{PresetSource::Kind::name, "Clean Repeat"};
         }},
        // The value is taken as given, even when it looks like an option.
        {{"--preset", "-odd name", "in.wav", "out.wav"},
         [](RenderOptions& o)
         {
             withFiles(o);
             o.preset = PresetSource{PresetSource::Kind::name, "-odd name"};
         }},
        {{"--preset-file", "presets/mine.json", "--demo", "out.wav"},
         [](RenderOptions& o)
         {
             o.preset = PresetSource{PresetSource::Kind::file, "presets/mine.json"};
             o.useDemoInput = true;
             o.outputPath = "out.wav";
         }},
        {{"--preset-file=a=b.json", "in.wav", "out.wav"},
         [](RenderOptions& o)
         {
             withFiles(o);
             // Only the first "=" separates the option from its value, so a path may contain more
             // of them: "--preset-file=a=b.json" gives "a=b.json".
             o.preset = PresetSource{PresetSource::Kind::file, "a=b.json"};
         }},
        // Listing needs no files, ignores any, and gives way to help.
        {{"--list-presets"}, [](RenderOptions& o) { o.action = Action::listPresets; }},
        {{"--list-presets", "in.wav", "out.wav", "more.wav"},
         [](RenderOptions& o) { o.action = Action::listPresets; }},
        {{"--list-presets", "--help"}, [](RenderOptions& o) { o.action = Action::showHelp; }},
        {{"-h", "--list-presets"}, [](RenderOptions& o) { o.action = Action::showHelp; }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(joined(c.args));
        const auto parsed = wrenlow::render::parseArguments(c.args);
        // An assertion and not an expectation, because the value is read just below. It ends the
        // whole test, so rows after the first refused line are not run.
        ASSERT_TRUE(parsed.ok()) << parsed.error();
        // Starts from fresh defaults for each row. A field that the row's edit does not touch must
        // therefore still hold its default after parsing, which catches side effects of an option.
        RenderOptions expected;
        c.expect(expected);
        expectSameOptions(parsed.value(), expected);
    }
}

// Each row gives a line that must be refused and a piece of the message it must produce. The
// pieces name the option or the value, so a line refused for some other reason still fails the
// test.
TEST(RenderOptions, RejectsBadCommandLinesWithAReason)
{
    // Several rows fix finer rules. Parameter ids are case-sensitive, so 'Time' is unknown
    // although division names ignore case. Values are not rounded into range, so time=0.99 and
    // dry=100.01 fail. Numbers must fill the whole text: "300ms" and " 300" are refused, as are
    // nan and inf. An option that needs a value takes the next argument even if it starts with a
    // dash, so "--tempo -120" complains about the number and not about an unknown option.
    const std::vector<std::pair<Args, std::string>> cases{
        {{}, "expected an input and an output"},
        {{"in.wav"}, "expected an input and an output"},
        {{"a.wav", "b.wav", "c.wav"}, "too many files: 'c.wav'"},
        {{"--demo"}, "--demo takes just the output"},
        {{"--demo", "in.wav", "out.wav"}, "--demo takes just the output"},
        {{"--frobnicate", "in.wav", "out.wav"}, "unknown option '--frobnicate'"},
        {{"-x", "in.wav", "out.wav"}, "unknown option '-x'"},
        {{"--bypass=yes", "in.wav", "out.wav"}, "--bypass takes no value"},
        {{"in.wav", "out.wav", "--set"}, "--set needs ID=VALUE"},
        {{"--set", "time", "in.wav", "out.wav"}, "--set needs ID=VALUE"},
        {{"--set", "=5", "in.wav", "out.wav"}, "--set needs ID=VALUE"},
        {{"--set", "colour=3", "in.wav", "out.wav"}, "unknown parameter 'colour'"},
        {{"--set", "Time=300", "in.wav", "out.wav"}, "unknown parameter 'Time'"},
        {{"--set", "time=0", "in.wav", "out.wav"}, "time=0 is out of range (1..2000 ms)"},
        {{"--set", "time=2001", "in.wav", "out.wav"}, "time=2001 is out of range"},
        {{"--set", "time=0.99", "in.wav", "out.wav"}, "out of range"},
        {{"--set", "feedback=101", "in.wav", "out.wav"}, "feedback=101 is out of range (0..100 %)"},
        {{"--set", "wet=-1", "in.wav", "out.wav"}, "wet=-1 is out of range"},
        {{"--set", "dry=100.01", "in.wav", "out.wav"}, "out of range"},
        {{"--set", "time=abc", "in.wav", "out.wav"}, "'abc' is not a number for time"},
        {{"--set", "time=", "in.wav", "out.wav"}, "is not a number for time"},
        {{"--set", "time=300ms", "in.wav", "out.wav"}, "is not a number for time"},
        {{"--set", "time= 300", "in.wav", "out.wav"}, "is not a number for time"},
        {{"--set", "time=nan", "in.wav", "out.wav"}, "is not a number for time"},
        {{"--set", "time=inf", "in.wav", "out.wav"}, "is not a number for time"},
        {{"--set", "sync=maybe", "in.wav", "out.wav"}, "'maybe' is not a value for sync"},
        {{"--set", "sync=2", "in.wav", "out.wav"}, "is not a value for sync"},
        {{"--set", "bypass=", "in.wav", "out.wav"}, "is not a value for bypass"},
        {{"--set", "division=1/3", "in.wav", "out.wav"}, "'1/3' is not a value for division"},
        {{"--set", "division=12", "in.wav", "out.wav"}, "is not a value for division"},
        {{"--set", "division=-1", "in.wav", "out.wav"}, "is not a value for division"},
        {{"--set", "division=1.5", "in.wav", "out.wav"}, "is not a value for division"},
        {{"--tempo", "0", "in.wav", "out.wav"}, "--tempo needs a positive number"},
        {{"--tempo", "-120", "in.wav", "out.wav"}, "--tempo needs a positive number"},
        {{"--tempo", "fast", "in.wav", "out.wav"}, "--tempo needs a positive number"},
        {{"--tempo", "inf", "in.wav", "out.wav"}, "--tempo needs a positive number"},
        {{"in.wav", "out.wav", "--tempo"}, "--tempo needs BPM"},
        {{"--block", "0", "in.wav", "out.wav"}, "--block needs a whole number from 1 to 65536"},
        {{"--block", "65537", "in.wav", "out.wav"}, "--block needs a whole number"},
        {{"--block", "12.5", "in.wav", "out.wav"}, "--block needs a whole number"},
        {{"--block", "-4", "in.wav", "out.wav"}, "--block needs a whole number"},
        {{"--preset", "A", "--preset-file", "b.json", "in.wav", "out.wav"},
         "--preset and --preset-file cannot be used together"},
        {{"--preset-file", "b.json", "--preset", "A", "in.wav", "out.wav"},
         "--preset and --preset-file cannot be used together"},
        {{"--preset", "A", "--preset", "B", "in.wav", "out.wav"}, "--preset can be given only once"},
        {{"--preset-file", "a.json", "--preset-file=b.json", "in.wav", "out.wav"},
         "--preset-file can be given only once"},
        {{"in.wav", "out.wav", "--preset"}, "--preset needs NAME"},
        {{"in.wav", "out.wav", "--preset-file"}, "--preset-file needs PATH"},
        {{"--preset=", "in.wav", "out.wav"}, "--preset needs a NAME"},
        {{"--preset", "", "in.wav", "out.wav"}, "--preset needs a NAME"},
        {{"--preset-file=", "in.wav", "out.wav"}, "--preset-file needs a PATH"},
        {{"--preset", "Dub Throw", "in.wav"}, "expected an input and an output"},
        {{"--list-presets=all"}, "--list-presets takes no value"},
        {{"--version=2"}, "--version takes no value"},
        {{"in.wav", "out.ogg"}, "cannot tell the output format of 'out.ogg'"},
        {{"in.wav", "out"}, "the output's extension must be .wav, .aif, .aiff or .flac"},
        {{"--demo", "out.wav.mp3"}, "cannot tell the output format"},
        {{"--bits", "32f", "in.wav", "out.flac"}, "FLAC cannot store 32-bit float samples"},
        {{"--bits", "32", "in.wav", "out.wav"}, "--bits needs 16, 24 or 32f, got '32'"},
        {{"--bits", "8", "in.wav", "out.wav"}, "--bits needs 16, 24 or 32f"},
        {{"--format", "wav", "in.wav", "out.wav"}, "--format is for the batch form"},
        {{"--format", "ogg", "a.wav", "-o", "out"}, "--format needs wav, aiff or flac, got 'ogg'"},
        {{"--format", "flac", "--bits", "32f", "a.wav", "-o", "out"}, "FLAC cannot store 32-bit float"},
        {{"-o", "out"}, "--output-dir needs input files"},
        {{"-o", "", "a.wav"}, "--output-dir needs a folder"},
        {{"-o", "out", "a.wav", "--output-dir", "other"}, "--output-dir can be given only once"},
        {{"--demo", "-o", "out", "a.wav"}, "--demo and --output-dir cannot be used together"},
        {{"a.wav", "b.wav", "-o"}, "--output-dir needs DIR"},
        {{"--jobs", "0", "a.wav", "-o", "out"}, "--jobs needs a whole number from 1 to 1024"},
        {{"-j", "many", "a.wav", "-o", "out"}, "--jobs needs a whole number"},
    };

    for (const auto& [args, reason] : cases)
    {
        SCOPED_TRACE(joined(args));
        const auto parsed = wrenlow::render::parseArguments(args);
        ASSERT_FALSE(parsed.ok());
        // Looks for the reason anywhere in the message, so rows may quote just the part that
        // matters and wording around it can change.
        EXPECT_NE(parsed.error().find(reason), std::string::npos) << "message: " << parsed.error();
        EXPECT_EQ(parsed.error().find('\n'), std::string::npos) << "messages are one line";
    }
}

// Every continuous parameter takes exactly its own range, so the renderer
// and the plug-in can never disagree about what a value means.
TEST(RenderOptions, ContinuousRangesFollowTheParameterTable)
{
    for (const auto& info : wrenlow::parameters::parameterTable)
    {
        // Switches and choices are skipped because they accept words and whole indexes, which the
        // tables above cover with sync, bypass and division.
        if (info.kind != wrenlow::parameters::ParameterKind::continuous)
            continue;
        SCOPED_TRACE(info.id);

        // Both ends and the middle must be accepted. For time, 1..2000 ms, these are 1, 2000 and
        // 1000.5.
        for (const auto value : {info.minimum, info.maximum, (info.minimum + info.maximum) / 2})
        {
            const auto parsed = wrenlow::render::parsePlainValue(info, std::to_string(value));
            ASSERT_TRUE(parsed.ok()) << parsed.error();
            // std::to_string writes six decimals, so the text may not carry the exact float. This
            // comparison allows a few units in the last place for that.
            EXPECT_FLOAT_EQ(parsed.value(), value);
        }
        // A step of 0.1 is large enough to survive the six decimals of std::to_string. For time it
        // gives about 0.9 and 2000.1, both of which must be refused.
        for (const auto value : {info.minimum - 0.1f, info.maximum + 0.1f})
            EXPECT_FALSE(wrenlow::render::parsePlainValue(info, std::to_string(value)).ok()) << value;
    }
}

TEST(RenderOptions, WarnsWhenSyncHasNoTempo)
{
    // The number is how many warnings are expected. In the third row sync is switched on and then
    // off again and no warning is due, so the check must use the last sync setting and not the
    // first one it finds.
    const std::vector<std::pair<Args, size_t>> cases{
        {{"--set", "sync=on", "in.wav", "out.wav"}, 1},
        {{"--set", "sync=on", "--tempo", "120", "in.wav", "out.wav"}, 0},
        {{"--set", "sync=on", "--set", "sync=off", "in.wav", "out.wav"}, 0},
        {{"in.wav", "out.wav"}, 0},
    };

    for (const auto& [args, warnings] : cases)
    {
        SCOPED_TRACE(joined(args));
        const auto parsed = wrenlow::render::parseArguments(args);
        ASSERT_TRUE(parsed.ok()) << parsed.error();
        // Only the count is compared, so the wording of a warning can change without touching this
        // test.
        EXPECT_EQ(wrenlow::render::optionWarnings(parsed.value()).size(), warnings);
    }
}
} // namespace
