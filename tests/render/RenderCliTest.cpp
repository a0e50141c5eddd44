// End-to-end tests of the built wrenlow-render program: real WAV/AIFF files in
// a temporary folder, the real processor, the program's exit code and stderr.

#include "RenderProgramRig.h"

#include "engine/TailLength.h"

#include <functional>

namespace
{
using namespace wrenlow::render::test;

// With feedback at 0, wet at full and dry at 0, an input impulse should leave a single peak in the
// output, so the loudest sample marks the delay. Tests copy this list and append their own timing
// arguments.
const juce::StringArray echoOnly{"--set", "feedback=0", "--set", "wet=100", "--set", "dry=0"};

// Four inputs of differing type, depth, rate and channel count go through with default settings.
// The format of the input must not carry over: the result is 32-bit float each time, while
// channels, rate and length stay those of the input.
TEST(RenderProgram, KeepsChannelsAndRateAndWritesFloat)
{
    struct Case
    {
        int channels;
        double sampleRate;
        FileKind kind;
        const char* inputName;
    };
    const Case cases[]{
        {1, 44100.0, FileKind::wav16, "in.wav"},
        {2, 48000.0, FileKind::wavFloat, "in.wav"},
        {1, 48000.0, FileKind::wav24, "in.wav"},
        {2, 44100.0, FileKind::aiff24, "in.aiff"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.channels) + " channels at " + juce::String(c.sampleRate) + " from " +
                     c.inputName);
        TempFolder folder;
        // A quarter of a second: 11025 samples at 44100 Hz and 12000 at 48000 Hz. No tail is asked
        // for, so the output must have this very length.
        const auto length = static_cast<int>(c.sampleRate / 4);
        writeAudio(folder / c.inputName, noise(c.channels, length), c.sampleRate, c.kind);

        const auto run = runRender(withFiles({}, folder / c.inputName, folder / "out.wav"));
        ASSERT_EQ(run.exitCode, 0) << run.errorOutput;
        EXPECT_TRUE(run.errorOutput.isEmpty())
            << "no progress bar when stderr is not a terminal: " << run.errorOutput;

        const auto out = readAudio(folder / "out.wav");
        ASSERT_TRUE(out.has_value());
        EXPECT_EQ(out->samples.getNumChannels(), c.channels);
        EXPECT_EQ(out->samples.getNumSamples(), length);
        EXPECT_EQ(out->sampleRate, c.sampleRate);
        EXPECT_EQ(out->bitsPerSample, 32u);
        EXPECT_TRUE(out->isFloat);
        // Compares the complete list of names, so any extra file left in the folder fails the
        // case. This works because each case gets a folder of its own, holding nothing but its
        // input before the run.
        EXPECT_EQ(names(snapshot(folder.path())), (std::vector<juce::String>{c.inputName, "out.wav"}))
            << "the staging file is gone";
    }
}

// The old output is plain text, so reading 4800 samples of audio back shows that the contents were
// replaced as a whole, neither kept nor appended to.
TEST(RenderProgram, ReplacesAnExistingOutputOnSuccess)
{
    TempFolder folder;
    writeAudio(folder / "in.wav", noise(2, 4800), 48000.0);
    ASSERT_TRUE((folder / "out.wav").replaceWithText("old contents"));

    const auto run = runRender(withFiles({}, folder / "in.wav", folder / "out.wav"));
    ASSERT_EQ(run.exitCode, 0) << run.errorOutput;
    const auto out = readAudio(folder / "out.wav");
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->samples.getNumSamples(), 4800);
}

// An impulse comes back once, exactly the delay time later, whatever the
// block size or channel count.
TEST(RenderProgram, EchoesAnImpulseAfterTheDelayTime)
{
    struct Case
    {
        int channels;
        const char* block;
    };
    // The block sizes cover the awkward ends: 1 is the smallest possible, 37 does not divide the
    // 9600 samples and leaves a short last block, and 65536 is larger than the whole file as well
    // as the delay.
    const Case cases[]{{1, "512"}, {2, "512"}, {2, "37"}, {2, "65536"}, {1, "1"}};
    constexpr int impulseAt = 1000;

    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.channels) + " channels, block " + c.block);
        TempFolder folder;
        writeAudio(folder / "in.wav", impulse(c.channels, 9600, impulseAt), 48000.0);

        auto args = echoOnly;
        args.addArray({"--set", "time=100", "--block", c.block});
        const auto run = runRender(withFiles(args, folder / "in.wav", folder / "out.wav"));
        ASSERT_EQ(run.exitCode, 0) << run.errorOutput;

        const auto out = readAudio(folder / "out.wav");
        ASSERT_TRUE(out.has_value());
        for (int channel = 0; channel < c.channels; ++channel)
        {
            // 100 ms at 48 kHz is 4800 samples, so the impulse at 1000 must peak at 5800, well
            // inside the 9600-sample file. The match is exact here, as the delay is a whole number
            // of samples.
            EXPECT_EQ(loudestSample(out->samples, channel), impulseAt + 4800);
            EXPECT_NEAR(out->samples.getSample(channel, impulseAt + 4800), 1.0f, 0.01f);
            EXPECT_NEAR(out->samples.getSample(channel, impulseAt), 0.0f, 1.0e-6f) << "dry is off";
        }
    }
}

// Works out the delay from the position of the loudest sample, as the plain echo test does, but
// with the time coming from tempo and note division.
TEST(RenderProgram, SyncTakesTheDelayFromTheTempo)
{
    struct Case
    {
        const char* tempo;
        const char* division;
        int expectedDelaySamples; // at 48 kHz
    };
    // A quarter note lasts 60000 / tempo ms. At 120 bpm that is 500 ms, so an eighth is 250 ms; at
    // 100 bpm it is 600 ms, and dotted 900 ms; at 90 bpm an eighth triplet is a third of 666.7 ms.
    // The longest delay ends at sample 500 + 43200 = 43700, inside the 48000-sample input, so no
    // tail is needed.
    const Case cases[]{
        {"120", "1/8", 12000},  // 250 ms
        {"100", "1/4D", 43200}, // 900 ms
        {"90", "7", 10667},     // 1/8T by index: 222.2 ms
    };
    constexpr int impulseAt = 500;

    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.division) + " at " + c.tempo + " bpm");
        TempFolder folder;
        writeAudio(folder / "in.wav", impulse(2, 48000, impulseAt), 48000.0);

        auto args = echoOnly;
        // The time of 700 ms is there to be ignored. It would put the echo 33600 samples after the
        // impulse, which matches none of the expected delays, so a render that failed to apply
        // sync could not pass.
        args.addArray({"--set", "time=700", "--set", "sync=on", "--tempo", c.tempo, "--set",
                       juce::String("division=") + c.division});
        const auto run = runRender(withFiles(args, folder / "in.wav", folder / "out.wav"));
        ASSERT_EQ(run.exitCode, 0) << run.errorOutput;

        const auto out = readAudio(folder / "out.wav");
        ASSERT_TRUE(out.has_value());
        // One sample of slack, because a synced delay need not be whole: 222.2 ms at 48 kHz is
        // 10666.67 samples.
        EXPECT_NEAR(loudestSample(out->samples, 0), impulseAt + c.expectedDelaySamples, 1);
        EXPECT_NEAR(loudestSample(out->samples, 1), impulseAt + c.expectedDelaySamples, 1);
    }
}

// Checks the output length with and without the tail option. The expected tail comes from the
// engine's own function, so a change to that calculation moves the expectation with it and this
// test still holds the program to the reported value.
TEST(RenderProgram, TailAddsTheReportedTailLength)
{
    struct Case
    {
        const char* feedback;
        // The same feedback as a number, for the engine function. It must agree with the text
        // above, which goes on the command line.
        float feedbackPercent;
        bool tail;
    };
    const Case cases[]{{"50", 50.0f, true}, {"95", 95.0f, true}, {"50", 50.0f, false}, {"0", 0.0f, true}};
    constexpr double sampleRate = 44100.0;
    constexpr int length = 22050;

    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String("feedback ") + c.feedback + (c.tail ? " with tail" : " without tail"));
        TempFolder folder;
        writeAudio(folder / "in.wav", impulse(1, length, 0), sampleRate);

        // A 2000 ms delay is 88200 samples at 44100 Hz, far past the 22050 samples of input, so
        // the echo can be seen only if the tail is really rendered and not just cut to the input's
        // length.
        juce::StringArray args{
            "--set", juce::String("feedback=") + c.feedback, "--set", "time=2000", "--block", "4096"};
        if (c.tail)
            args.add("--tail");
        const auto run = runRender(withFiles(args, folder / "in.wav", folder / "out.wav"));
        ASSERT_EQ(run.exitCode, 0) << run.errorOutput;

        const auto out = readAudio(folder / "out.wav");
        ASSERT_TRUE(out.has_value());
        // Rounded up, so a fractional last sample still counts as a whole one.
        const auto tail =
            c.tail ? static_cast<int>(std::ceil(wrenlow::engine::tailLengthSeconds(c.feedbackPercent) * sampleRate))
                   : 0;
        EXPECT_EQ(out->samples.getNumSamples(), length + tail);
        // The echo of the impulse at sample 0 falls at 88200. A tail longer than that guarantees
        // the index exists in the output; for shorter tails only the length is checked.
        if (c.tail && tail > 2 * static_cast<int>(sampleRate))
        {
            EXPECT_GT(std::abs(out->samples.getSample(0, 2 * static_cast<int>(sampleRate))), 0.0f)
                << "the first echo of the impulse lands in the tail";
        }
    }
}

// The host's bypass path and the bypass parameter both pass the input through
// untouched, whatever wet and dry are set to.
TEST(RenderProgram, BypassGivesTheDryInput)
{
    // The third case adds strong feedback and a 1 ms delay to the host bypass, settings that would
    // change the sound plainly if the effect were still heard.
    const juce::StringArray cases[]{
        {"--bypass"},
        {"--set", "bypass=on"},
        {"--bypass", "--set", "feedback=90", "--set", "time=1"},
    };

    for (const auto& bypassArgs : cases)
    {
        SCOPED_TRACE(bypassArgs.joinIntoString(" "));
        TempFolder folder;
        const auto input = noise(2, 24000);
        writeAudio(folder / "in.wav", input, 48000.0);

        auto args = bypassArgs;
        // Without bypass, this wet and dry mix would not give back the input. A block of 333 does
        // not divide 24000, so the last block holds just 24 samples and the partial block is
        // covered too.
        args.addArray({"--set", "wet=100", "--set", "dry=50", "--block", "333"});
        const auto run = runRender(withFiles(args, folder / "in.wav", folder / "out.wav"));
        ASSERT_EQ(run.exitCode, 0) << run.errorOutput;

        const auto out = readAudio(folder / "out.wav");
        ASSERT_TRUE(out.has_value());
        // Must stop the test on a mismatch, since the loop below reads the output at every index
        // of the input.
        ASSERT_EQ(out->samples.getNumSamples(), input.getNumSamples());
        // The assertion in the loop ends the test at the first differing sample, where an
        // expectation could report up to 48000 failures.
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_NEAR(out->samples.getSample(channel, i), input.getSample(channel, i), 1.0e-6f)
                    << "channel " << channel << " sample " << i;
    }
}

// With the demo option the one path given is the output. The checks are loose on purpose about
// content: stereo float at 48 kHz, about two seconds, and sound on both channels.
TEST(RenderProgram, DemoRendersWithoutAnInputFile)
{
    TempFolder folder;
    const auto run = runRender({"--demo", (folder / "demo.wav").getFullPathName(), "--set", "time=300"});
    ASSERT_EQ(run.exitCode, 0) << run.errorOutput;

    const auto out = readAudio(folder / "demo.wav");
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->samples.getNumChannels(), 2);
    EXPECT_EQ(out->sampleRate, 48000.0);
    EXPECT_TRUE(out->isFloat);
    // Two seconds at 48 kHz, give or take a tenth of a second.
    EXPECT_NEAR(out->samples.getNumSamples(), 96000, 4800);
    EXPECT_GT(out->samples.getMagnitude(0, 0, out->samples.getNumSamples()), 0.1f);
    EXPECT_GT(out->samples.getMagnitude(1, 0, out->samples.getNumSamples()), 0.1f);
}

TEST(RenderProgram, HelpGoesToStandardOutputAndSucceeds)
{
    // Standard output and standard error are checked apart here, as the help text must appear on
    // the first and nothing on the second.
    const auto run = runRenderSeparated({"--help"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.errorOutput.isEmpty()) << run.errorOutput;
    EXPECT_TRUE(run.output.startsWith("Usage: wrenlow-render ")) << run.output;
}

// Exactly one line, with the project's version, whatever else is on the line;
// the manual page is made from it.
TEST(RenderProgram, VersionIsTheProjectsAndSucceeds)
{
    // The version option wins whether it comes before or after other arguments. The test makes no
    // in.wav, so the second case must succeed without that input.
    const juce::StringArray cases[]{{"--version"}, {"--version", "in.wav"}, {"--list-presets", "--version"}};
    for (const auto& args : cases)
    {
        SCOPED_TRACE(args.joinIntoString(" "));
        const auto run = runRenderSeparated(args);
        EXPECT_EQ(run.exitCode, 0);
        // Equality with the whole text, newline included, is what rules out a second line or any
        // extra output.
        EXPECT_EQ(run.output, "wrenlow-render " WRENLOW_PROJECT_VERSION "\n");
        EXPECT_TRUE(run.errorOutput.isEmpty()) << run.errorOutput;
    }
}

// The shape shared by all failures: non-zero exit and one prefixed, newline-terminated line. It
// uses expectations rather than assertions, so the caller goes on to compare the files even when
// the message is wrong.
void expectCleanFailure(const RunResult& run)
{
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.errorOutput.startsWith("wrenlow-render: ")) << run.errorOutput;
    EXPECT_TRUE(run.errorOutput.endsWith("\n")) << run.errorOutput;
    // Trimming removes the final newline, so any newline still found means a second line: "a\n"
    // gives -1, while "a\nb\n" gives 1.
    EXPECT_EQ(run.errorOutput.trimEnd().indexOfChar('\n'), -1) << "one line: " << run.errorOutput;
}

// Each failure exits non-zero with one line on stderr and leaves every file
// in the folder as it was: no output, no staging file, no changed input, and
// an output that was already there byte for byte the same.
TEST(RenderProgram, BadInputFailsWithoutTouchingAnyFile)
{
    // One folder serves all cases. That holds only because each failure must leave it unchanged;
    // out.wav is the one file reset between runs.
    TempFolder folder;
    writeAudio(folder / "good.wav", noise(2, 4800), 48000.0);
    writeAudio(folder / "three.wav", noise(3, 4800), 48000.0);
    ASSERT_TRUE((folder / "text.wav").replaceWithText("this is not audio\n"));
    {
        // A WAV header that stops short: the format chunk announces 16 bytes (0x10) and only 6
        // follow. The lengths are passed explicitly because the text contains zero bytes, which
        // would end an ordinary C string early.
        juce::MemoryBlock broken;
        broken.append("RIFF\x24\x00\x00\x00WAVEfmt \x10\x00\x00\x00", 20);
        broken.append("\xff\xff\xff\xff\xff\xff", 6);
        ASSERT_TRUE((folder / "broken.wav").replaceWithData(broken.getData(), broken.getSize()));
    }
    ASSERT_TRUE((folder / "empty.wav").create());
    // A plain file used as if it were a folder, for the case whose output path runs through it.
    ASSERT_TRUE((folder / "afile").replaceWithText("x"));
    ASSERT_TRUE((folder / "adir").createDirectory());

    const auto good = (folder / "good.wav").getFullPathName();
    const auto out = (folder / "out.wav").getFullPathName();
    const auto in = [&](const char* name) { return (folder / name).getFullPathName(); };

    struct Case
    {
        const char* what;
        juce::StringArray args;
        // False where the output path is not out.wav, since an earlier out.wav would then have no
        // bearing on the case.
        bool outputMayExist; // also run with out.wav already there
    };
    // The numeric cases sit just outside the limits: times of 1 and 2000 are accepted by other
    // tests here, while 0 and 2001 must be refused.
    const std::vector<Case> cases{
        {"unknown parameter", {"--set", "colour=1", good, out}, true},
        {"time below range", {"--set", "time=0", good, out}, true},
        {"time above range", {"--set", "time=2001", good, out}, true},
        {"feedback above range", {"--set", "feedback=101", good, out}, true},
        {"unknown division", {"--set", "division=1/3", good, out}, true},
        {"malformed value", {"--set", "wet=lots", good, out}, true},
        {"bad tempo", {"--tempo", "0", good, out}, true},
        {"bad block size", {"--block", "0", good, out}, true},
        {"missing input", {in("missing.wav"), out}, true},
        {"input is a folder", {in("adir"), out}, true},
        {"text input", {in("text.wav"), out}, true},
        {"broken header", {in("broken.wav"), out}, true},
        {"empty input", {in("empty.wav"), out}, true},
        {"three channels", {in("three.wav"), out}, true},
        {"output folder missing", {good, in("nowhere/out.wav")}, false},
        {"output under a file", {good, in("afile/out.wav")}, false},
        {"output is a folder", {good, in("adir")}, false},
        {"output is the input", {good, good}, false},
        {"output is the input spelt another way", {good, in("adir/../good.wav")}, false},
    };

    for (const auto& c : cases)
    {
        for (const auto preExisting : {false, true})
        {
            if (preExisting && !c.outputMayExist)
                continue;
            SCOPED_TRACE(juce::String(c.what) + (preExisting ? ", with an existing output" : ""));

            (folder / "out.wav").deleteFile();
            if (preExisting)
            {
                ASSERT_TRUE((folder / "out.wav").replaceWithText("precious earlier render"));
            }

            // Taken after out.wav has been removed or written, so that any difference afterwards
            // comes from the program alone.
            const auto before = snapshot(folder.path());
            expectCleanFailure(runRender(c.args));
            EXPECT_TRUE(snapshot(folder.path()) == before) << "files now: " << listing(folder.path());
        }
    }
}

// Locks the folder but not the file in it, and expects a clean failure with the earlier render
// kept.
TEST(RenderProgram, ReadOnlyOutputFolderFailsCleanly)
{
    TempFolder folder;
    writeAudio(folder / "in.wav", noise(1, 4800), 48000.0);
    const auto locked = folder / "locked";
    ASSERT_TRUE(locked.createDirectory());
    ASSERT_TRUE((locked.getChildFile("out.wav")).replaceWithText("precious earlier render"));
    // Has to come after out.wav is written, as a locked folder would refuse the new file.
    ASSERT_TRUE(locked.setReadOnly(true));

    juce::StringArray asUser;
    // Root is not held back by folder permissions, so the render would succeed. The program is
    // then started through setpriv under an unprivileged user and group, or the test is skipped if
    // that tool is absent.
    if (geteuid() == 0)
    {
        const juce::File setpriv("/usr/bin/setpriv");
        if (!setpriv.existsAsFile())
            GTEST_SKIP() << "root writes into read-only folders, and setpriv is missing to drop that right";
        // Supplementary groups are dropped as well, so none of them can grant access. The closing
        // "--" ends setpriv's own options; the program and its arguments follow it.
        asUser = {setpriv.getFullPathName(), "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
        folder.path().setExecutePermission(true); // let the other user reach in.wav
    }

    const auto before = snapshot(folder.path());
    expectCleanFailure(runRender(withFiles({}, folder / "in.wav", locked.getChildFile("out.wav")), asUser));
    EXPECT_TRUE(snapshot(folder.path()) == before) << "files now: " << listing(folder.path());
}
} // namespace
