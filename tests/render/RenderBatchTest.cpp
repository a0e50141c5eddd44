// The batch form, IN... -o DIR: how outputs are named and when a batch is
// refused (the planner, on real folders), and the built program rendering
// real files several at once.

#include "Batch.h"
#include "RenderProgramRig.h"

#include <pty.h>

namespace
{
using namespace wrenlow::render::test;
using wrenlow::render::FileType;
using wrenlow::render::OutputFormat;
using wrenlow::render::RenderOptions;
using wrenlow::render::SampleEncoding;

struct NamingCase
{
    std::vector<std::string> inputs; // relative to the test's folder
    std::optional<FileType> format;
    std::optional<SampleEncoding> bits;
    std::vector<std::string> outputs; // file names in "out"; empty: refused
    std::string reason;               // part of the refusal
};

// Paths as a user would type them below the folder, "sub/" and ".." included.
std::string inFolder(const TempFolder& folder, const std::string& path)
{
    return folder.path().getFullPathName().toStdString() + "/" + path;
}

RenderOptions batchOptions(const TempFolder& folder, const NamingCase& c, const std::string& outputFolder)
{
    RenderOptions options;
    for (const auto& input : c.inputs)
        options.batchInputs.push_back(inFolder(folder, input));
    options.outputFolder = inFolder(folder, outputFolder);
    options.batchType = c.format;
    options.encoding = c.bits;
    return options;
}

// Each output takes the input's name in the output folder; its type is
// --format's, else the input's when it is written, else WAV. The extension
// changes only with the type.
TEST(RenderBatch, NamesEachOutputAfterItsInput)
{
    using F = FileType;
    using S = SampleEncoding;
    const std::vector<NamingCase> cases{
        {{"a.wav", "b.aiff", "c.AIF", "d.flac"}, {}, {}, {"a.wav", "b.aiff", "c.AIF", "d.flac"}, ""},
        {{"song.ogg", "take", "x.tar.mp3", ".hidden"},
         {},
         {},
         {"song.wav", "take.wav", "x.tar.wav", ".hidden.wav"},
         ""},
        {{"a.wav", "b.aif", "c.ogg"}, F::flac, {}, {"a.flac", "b.flac", "c.flac"}, ""},
        {{"a.wav", "b.aif", "c.FLAC"}, F::aiff, S::float32, {"a.aiff", "b.aif", "c.aiff"}, ""},
        {{"sub/a.wav", "b.ogg"}, F::wav, {}, {"a.wav", "b.wav"}, ""},
    };

    for (const auto& c : cases)
    {
        TempFolder folder;
        ASSERT_TRUE((folder / "out").createDirectory());
        const auto plan = wrenlow::render::planBatch(batchOptions(folder, c, "out"));
        ASSERT_TRUE(plan.ok()) << plan.error();
        ASSERT_EQ(plan.value().size(), c.outputs.size());
        for (size_t i = 0; i < c.outputs.size(); ++i)
        {
            const auto& job = plan.value()[i];
            SCOPED_TRACE(c.inputs[i]);
            EXPECT_EQ(job.inputPath, inFolder(folder, c.inputs[i]));
            EXPECT_EQ(juce::File(job.outputPath), (folder / "out").getChildFile(c.outputs[i]));
            const auto type = c.format.value_or(wrenlow::render::typeOfPath(c.outputs[i]).value());
            EXPECT_TRUE(job.format ==
                        (OutputFormat{type, c.bits.value_or(wrenlow::render::defaultEncoding(type))}));
        }
    }
}

TEST(RenderBatch, RefusesABatchThatCannotBeCarriedOut)
{
    using F = FileType;
    using S = SampleEncoding;
    struct Case
    {
        NamingCase batch;
        std::string outputFolder;
    };
    const std::vector<Case> cases{
        {{{"a.wav", "a.flac"}, F::wav, {}, {}, "would both be written to"}, "out"},
        {{{"a.wav", "a.ogg"}, {}, {}, {}, "would both be written to"}, "out"},
        {{{"one/a.wav", "two/a.wav"}, {}, {}, {}, "would both be written to"}, "out"},
        {{{"a.wav", "out/../a.wav"}, {}, {}, {}, "would both be written to"}, "out"},
        {{{"a.wav"}, {}, {}, {}, "would replace it"}, "."},
        {{{"a.wav"}, {}, {}, {}, "would replace it"}, "out/.."},
        {{{"b.ogg", "a.wav", "b.wav"}, {}, {}, {}, "would replace the input"}, "."},
        {{{"a.flac"}, {}, S::float32, {}, "would be written as FLAC: FLAC cannot store 32-bit float"}, "out"},
        {{{"a.wav"}, {}, {}, {}, "does not exist"}, "missing"},
        {{{"a.wav"}, {}, {}, {}, "is not a folder"}, "afile"},
        {{{"a.wav", "sub/.."}, {}, {}, {}, "names no file"}, "out"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.batch.reason + " into " + c.outputFolder);
        TempFolder folder;
        ASSERT_TRUE((folder / "out").createDirectory());
        ASSERT_TRUE((folder / "afile").replaceWithText("x"));
        const auto plan = wrenlow::render::planBatch(batchOptions(folder, c.batch, c.outputFolder));
        ASSERT_FALSE(plan.ok());
        EXPECT_NE(plan.error().find(c.batch.reason), std::string::npos) << plan.error();
    }
}

// Distinct inputs: stereo and mono, two rates, and the three written types.
struct BatchInput
{
    const char* name;
    int channels;
    double sampleRate;
    int format;
    int seed;
};

const BatchInput batchInputs[]{
    {"one.wav", 2, 48000.0, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1},
    {"two.wav", 1, 44100.0, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2},
    {"three.flac", 2, 44100.0, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 3},
    {"four.aiff", 2, 48000.0, SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 4},
    {"five.ogg", 2, 48000.0, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 5},
    {"six.wav", 1, 96000.0, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 6},
};

void writeBatchInput(const juce::File& folder, const BatchInput& input, int frames = 30000)
{
    juce::Random random(input.seed);
    std::vector<float> samples;
    for (int i = 0; i < frames * input.channels; ++i)
        samples.push_back(i < 4000 ? 0.8f * (random.nextFloat() - 0.5f) : 0.0f);
    writeSoundFile(folder.getChildFile(input.name), input.format, input.channels, input.sampleRate, samples);
}

juce::StringArray inputPaths(const juce::File& folder)
{
    juce::StringArray paths;
    for (const auto& input : batchInputs)
        paths.add(folder.getChildFile(input.name).getFullPathName());
    return paths;
}

juce::String withWav(const juce::String& name)
{
    return name.upToLastOccurrenceOf(".", false, false) + ".wav";
}

const juce::StringArray settings{"--set",     "feedback=70", "--set",  "time=120", "--set",
                                 "spread=40", "--set",       "mod=30", "--tail"};

// Each file of a batch is exactly what rendering it on its own gives, byte
// for byte, however many are rendered at once.
TEST(RenderBatch, EachOutputEqualsItsSingleRender)
{
    TempFolder folder;
    const auto in = folder / "in";
    ASSERT_TRUE(in.createDirectory());
    for (const auto& input : batchInputs)
        writeBatchInput(in, input);

    const auto single = folder / "single";
    ASSERT_TRUE(single.createDirectory());
    for (const auto& input : batchInputs)
    {
        const auto run = runRender(
            withFiles(settings, in.getChildFile(input.name), single.getChildFile(withWav(input.name))));
        ASSERT_EQ(run.exitCode, 0) << run.errorOutput;
    }

    for (const auto* jobs : {"1", "3", "6"})
    {
        SCOPED_TRACE(juce::String("--jobs ") + jobs);
        const auto batch = folder.path().getChildFile(juce::String("batch") + jobs);
        ASSERT_TRUE(batch.createDirectory());

        auto args = settings;
        args.addArray(juce::StringArray{"--format", "wav", "-o", batch.getFullPathName(), "--jobs", jobs});
        args.addArray(inputPaths(in));
        const auto run = runRender(args);
        ASSERT_EQ(run.exitCode, 0) << run.errorOutput;
        EXPECT_TRUE(run.errorOutput.isEmpty()) << run.errorOutput;

        for (const auto& input : batchInputs)
        {
            SCOPED_TRACE(input.name);
            juce::MemoryBlock expected, actual;
            ASSERT_TRUE(single.getChildFile(withWav(input.name)).loadFileAsData(expected));
            ASSERT_TRUE(batch.getChildFile(withWav(input.name)).loadFileAsData(actual));
            EXPECT_TRUE(actual == expected) << "differs from the single render";
        }
        EXPECT_EQ(names(snapshot(batch)).size(), std::size(batchInputs)) << listing(batch);
    }
}

// Without --format every output keeps its input's type (Ogg becomes WAV)
// with the type's default samples.
TEST(RenderBatch, KeepsEachInputsType)
{
    TempFolder folder;
    for (const auto& input : batchInputs)
        writeBatchInput(folder.path(), input, 4800);
    const auto out = folder / "out";
    ASSERT_TRUE(out.createDirectory());

    auto args = juce::StringArray{"-o", out.getFullPathName()};
    args.addArray(inputPaths(folder.path()));
    const auto run = runRender(args);
    ASSERT_EQ(run.exitCode, 0) << run.errorOutput;

    const std::map<juce::String, int> expected{
        {"one.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},      {"two.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {"three.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24}, {"four.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
        {"five.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},     {"six.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
    };
    EXPECT_EQ(names(snapshot(out)).size(), expected.size()) << listing(out);
    for (const auto& [name, format] : expected)
    {
        SCOPED_TRACE(name);
        const auto written = readSoundFile(out.getChildFile(name));
        ASSERT_TRUE(written.has_value());
        EXPECT_EQ(written->info.format, format);
        EXPECT_EQ(written->info.frames, 4800);
    }
}

// A file that cannot be rendered is named in one line; the others are all
// written, a bad one leaves nothing behind (not even an earlier output
// changed, nor a staging file of one that failed half-way), and the exit
// status is 1.
TEST(RenderBatch, OneBadFileFailsAloneAndTheOthersFinish)
{
    TempFolder folder;
    for (const auto& input : batchInputs)
        writeBatchInput(folder.path(), input, 9600);

    struct Bad
    {
        const char* name;
        std::function<void(const juce::File&)> make; // none: missing
        const char* reason;
    };
    const Bad badInputs[]{
        {"missing.flac", {}, "does not exist"},
        {"bad.wav", [](const juce::File& file) { ASSERT_TRUE(file.replaceWithText("not audio at all\n")); },
         "as audio"},
        {"three-channels.wav", [](const juce::File& file) { writeAudio(file, noise(3, 4800), 48000.0); },
         "3 channels"},
        // Fails half-way through, with its output begun.
        {"cut.flac",
         [](const juce::File& file)
         {
             writeBatchInput(file.getParentDirectory(),
                             {"cut.flac", 2, 48000.0, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 9});
             juce::MemoryBlock bytes;
             ASSERT_TRUE(file.loadFileAsData(bytes));
             ASSERT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize() / 2));
         },
         "cannot read"},
    };

    auto inputs = inputPaths(folder.path());
    for (size_t i = 0; i < std::size(badInputs); ++i)
    {
        const auto file = folder / badInputs[i].name;
        if (badInputs[i].make)
            badInputs[i].make(file);
        inputs.insert(static_cast<int>(i * 2), file.getFullPathName());
    }
    const auto out = folder / "out";
    ASSERT_TRUE(out.createDirectory());
    ASSERT_TRUE(out.getChildFile("bad.wav").replaceWithText("an earlier render"));

    auto args = juce::StringArray{"--jobs", "3", "-o", out.getFullPathName()};
    args.addArray(inputs);
    const auto run = runRenderSeparated(args);
    EXPECT_EQ(run.exitCode, 1) << run.errorOutput;
    EXPECT_TRUE(run.output.isEmpty()) << run.output;

    auto lines = juce::StringArray::fromLines(run.errorOutput.trimEnd());
    ASSERT_EQ(lines.size(), 5) << run.errorOutput;
    EXPECT_EQ(lines[4], "wrenlow-render: 4 of 10 files failed");
    for (const auto& bad : badInputs)
    {
        SCOPED_TRACE(bad.name);
        const auto prefix = "wrenlow-render: '" + (folder / bad.name).getFullPathName() + "': ";
        const auto line = std::find_if(lines.begin(), lines.end(),
                                       [&](const juce::String& l) { return l.startsWith(prefix); });
        ASSERT_NE(line, lines.end()) << run.errorOutput;
        EXPECT_TRUE(line->contains(bad.reason)) << *line;
    }

    EXPECT_EQ(out.getChildFile("bad.wav").loadFileAsString(), "an earlier render");
    EXPECT_EQ(names(snapshot(out)), (std::vector<juce::String>{"bad.wav", "five.wav", "four.aiff", "one.wav",
                                                               "six.wav", "three.flac", "two.wav"}));
    for (const auto* name : {"five.wav", "four.aiff", "one.wav", "six.wav", "three.flac", "two.wav"})
    {
        const auto written = readSoundFile(out.getChildFile(name));
        ASSERT_TRUE(written.has_value()) << name;
        EXPECT_EQ(written->info.frames, 9600) << name;
    }
}

// What cannot work is refused with exit status 2 before anything is written.
TEST(RenderBatch, RefusedBatchWritesNothing)
{
    TempFolder folder;
    writeBatchInput(folder.path(), batchInputs[0], 4800);
    writeBatchInput(folder.path(), batchInputs[2], 4800);
    const auto out = folder / "out";
    ASSERT_TRUE(out.createDirectory());
    const auto one = (folder / "one.wav").getFullPathName();
    const auto three = (folder / "three.flac").getFullPathName();
    ASSERT_TRUE((folder / "one.wav").copyFileTo(folder / "one.aif"));
    const auto oneAif = (folder / "one.aif").getFullPathName();

    const juce::StringArray cases[]{
        {"--format", "wav", "-o", out.getFullPathName(), one, oneAif}, // both out/one.wav
        {"-o", out.getFullPathName(), one, three, one},                // one.wav twice
        {"-o", folder.path().getFullPathName(), one, three},           // over the inputs
        {"-o", (folder / "one.wav").getFullPathName(), three},         // not a folder
        {"--bits", "32f", "-o", out.getFullPathName(), one, three},    // FLAC cannot store float
        {"--format", "ogg", "-o", out.getFullPathName(), one},         // not written
    };
    for (const auto& args : cases)
    {
        SCOPED_TRACE(args.joinIntoString(" "));
        const auto before = snapshot(folder.path());
        const auto run = runRender(args);
        EXPECT_EQ(run.exitCode, 2) << run.errorOutput;
        EXPECT_TRUE(run.errorOutput.startsWith("wrenlow-render: ")) << run.errorOutput;
        EXPECT_EQ(run.errorOutput.trimEnd().indexOfChar('\n'), -1) << run.errorOutput;
        EXPECT_TRUE(snapshot(folder.path()) == before) << "files now: " << listing(folder.path());
    }
}

// What a terminal shows after the given output: the effect of carriage
// returns, line feeds and "erase to the end of the line".
std::vector<std::string> screenLines(const std::string& output)
{
    std::vector<std::string> lines{""};
    size_t column = 0;
    for (size_t i = 0; i < output.size(); ++i)
    {
        const auto c = output[i];
        if (c == '\r')
            column = 0;
        else if (c == '\n')
        {
            lines.emplace_back();
            column = 0;
        }
        else if (c == '\033' && output.compare(i, 3, "\033[K") == 0)
        {
            lines.back().resize(std::min(column, lines.back().size()));
            i += 2;
        }
        else
        {
            auto& line = lines.back();
            if (column >= line.size())
                line.resize(column + 1, ' ');
            line[column++] = c;
        }
    }
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    return lines;
}

// The program's output on a pseudo-terminal, as a terminal would show it.
std::string runOnTerminal(const juce::StringArray& args, int& exitCode)
{
    std::vector<std::string> storage{program.getFullPathName().toStdString()};
    for (const auto& arg : args)
        storage.push_back(arg.toStdString());
    std::vector<char*> argv;
    for (auto& part : storage)
        argv.push_back(part.data());
    argv.push_back(nullptr);

    int terminal = -1;
    const auto child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child == 0)
    {
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (child < 0)
        return {};

    std::string output;
    char buffer[4096];
    for (;;)
    {
        const auto got = read(terminal, buffer, sizeof buffer);
        if (got <= 0)
            break; // EIO once the child has gone
        output.append(buffer, static_cast<size_t>(got));
    }
    close(terminal);
    int status = 0;
    waitpid(child, &status, 0);
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
}

// On a terminal, one bar shows the whole batch, and each message gets a line
// of its own above it, the preset library's included, which says what it has
// to say once and not once per file; at the end the bar is gone.
TEST(RenderBatch, MessagesOnATerminalDoNotShareTheBarsLine)
{
    TempFolder folder;
    juce::StringArray inputs;
    juce::Random random(99);
    for (int i = 0; i < 4; ++i)
    {
        // Loud noise: with its echo on top it goes beyond full scale.
        std::vector<float> samples(48000 * 4 * 2);
        for (auto& sample : samples)
            sample = 0.9f * (2.0f * random.nextFloat() - 1.0f);
        const auto file = folder.path().getChildFile("good" + juce::String(i) + ".wav");
        writeSoundFile(file, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 48000.0, samples);
        inputs.add(file.getFullPathName());
    }
    ASSERT_TRUE((folder / "bad.wav").replaceWithText("not audio"));
    inputs.insert(2, (folder / "bad.wav").getFullPathName());
    const auto out = folder / "out";
    ASSERT_TRUE(out.createDirectory());

    // One at a time, so that the bar is up when the bad file comes; 16 bits,
    // so that the others warn about clipping too.
    auto args =
        juce::StringArray{"--jobs", "1",       "--bits", "16",      "--preset", "Tape Echo",
                          "--set",  "dry=100", "--set",  "wet=100", "-o",       out.getFullPathName()};
    args.addArray(inputs);
    int exitCode = -1;
    const auto output = runOnTerminal(args, exitCode);
    EXPECT_EQ(exitCode, 1);
    EXPECT_NE(output.find("rendering ["), std::string::npos) << "the bar was never drawn:\n" << output;

    const auto lines = screenLines(output);
    ASSERT_FALSE(lines.empty()) << output;
    int failures = 0, warnings = 0, presetsLoaded = 0;
    for (const auto& line : lines)
    {
        SCOPED_TRACE(line);
        EXPECT_TRUE(line.rfind("wrenlow-render: ", 0) == 0 || line.rfind("[PresetManager] ", 0) == 0)
            << "a line that is not a whole message";
        EXPECT_EQ(line.find("rendering ["), std::string::npos);
        failures += line.find("bad.wav") != std::string::npos;
        warnings += line.find("clipped") != std::string::npos;
        presetsLoaded += line == "[PresetManager] Preset loaded: Tape Echo";
    }
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(warnings, 4);
    EXPECT_EQ(presetsLoaded, 1);
    EXPECT_EQ(lines.back(), "wrenlow-render: 1 of 5 files failed");
}
} // namespace
