// wrenlow-window-host: opens a plug-in's editor in several windows of one
// process, the way a session with several instances on screen does, so that
// bench/window/measure_windows.py can see what each extra window costs. jalv
// and the other Debian hosts show one plug-in per process.
//
//   wrenlow-window-host [--windows N] [--audio] PLUGIN
//
// PLUGIN is a VST3 or LV2 bundle path. Each window gets its own instance. With
// --audio each instance is fed a sine in real time so its meter moves. Prints
//   opening <i> <ms since start>
//   window <i> <x> <y> <width> <height> <ms since start>
// as each editor is created and shown, then runs until terminated.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdio>

namespace
{

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

double msSinceStart()
{
    static const auto start = juce::Time::getMillisecondCounterHiRes();
    return juce::Time::getMillisecondCounterHiRes() - start;
}

void say(const juce::String& line)
{
    std::printf("%s\n", line.toRawUTF8());
    std::fflush(stdout);
}

// Feeds one instance blocks of a quiet sine at the pace a sound card would.
class SineFeeder final : public juce::Thread
{
public:
    explicit SineFeeder(juce::AudioPluginInstance& instanceToFeed)
        : juce::Thread("sine feeder"), instance(instanceToFeed)
    {
    }

    ~SineFeeder() override { stopThread(2000); }

    void run() override
    {
        const int channels =
            juce::jmax(instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer(channels, blockSize);
        juce::MidiBuffer midi;
        const double blockMs = 1000.0 * blockSize / sampleRate;
        double due = juce::Time::getMillisecondCounterHiRes();
        double phase = 0.0;

        while (!threadShouldExit())
        {
            for (int i = 0; i < blockSize; ++i)
            {
                const auto sample = float(0.25 * std::sin(phase));
                phase += juce::MathConstants<double>::twoPi * 440.0 / sampleRate;
                for (int c = 0; c < channels; ++c)
                    buffer.setSample(c, i, sample);
            }
            phase = std::fmod(phase, juce::MathConstants<double>::twoPi);
            instance.processBlock(buffer, midi);

            due += blockMs;
            const auto remaining = due - juce::Time::getMillisecondCounterHiRes();
            if (remaining > 0)
                wait(int(remaining));
            else
                due = juce::Time::getMillisecondCounterHiRes();
        }
    }

private:
    juce::AudioPluginInstance& instance;
};

class EditorWindow final : public juce::DocumentWindow
{
public:
    EditorWindow(const juce::String& title, juce::AudioProcessorEditor* editor)
        : juce::DocumentWindow(title, juce::Colours::black, 0, true)
    {
        setUsingNativeTitleBar(true);
        setContentOwned(editor, true);
    }
};

class WindowHostApplication final : public juce::JUCEApplicationBase
{
public:
    const juce::String getApplicationName() override { return "wrenlow-window-host"; }
    const juce::String getApplicationVersion() override { return "1"; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted(const juce::String&) override {}
    void suspended() override {}
    void resumed() override {}
    void systemRequestedQuit() override { quit(); }
    void unhandledException(const std::exception*, const juce::String&, int) override {}

    void initialise(const juce::String&) override
    {
        msSinceStart();
        const auto args = getCommandLineParameterArray();
        int windows = 1;
        bool audio = false;
        juce::String pluginPath;
        for (int i = 0; i < args.size(); ++i)
        {
            if (args[i] == "--windows" && i + 1 < args.size())
                windows = juce::jmax(1, args[++i].getIntValue());
            else if (args[i] == "--audio")
                audio = true;
            else
                pluginPath = args[i];
        }
        if (pluginPath.isEmpty())
            return fail("usage: wrenlow-window-host [--windows N] [--audio] PLUGIN");

        formats.addFormat(new juce::VST3PluginFormat());
        formats.addFormat(new juce::LV2PluginFormat());

        juce::PluginDescription description;
        for (auto* format : formats.getFormats())
        {
            if (!format->fileMightContainThisPluginType(pluginPath))
                continue;
            juce::OwnedArray<juce::PluginDescription> found;
            format->findAllTypesForFile(found, pluginPath);
            if (!found.isEmpty())
            {
                description = *found[0];
                break;
            }
        }
        if (description.fileOrIdentifier.isEmpty())
            return fail("no plug-in found in " + pluginPath);

        for (int i = 0; i < windows; ++i)
        {
            juce::String error;
            auto instance = formats.createPluginInstance(description, sampleRate, blockSize, error);
            if (instance == nullptr)
                return fail("the plug-in did not load: " + error);
            instance->enableAllBuses();
            instance->prepareToPlay(sampleRate, blockSize);

            say("opening " + juce::String(i) + " " + juce::String(msSinceStart(), 1));
            auto* editor = instance->createEditorIfNeeded();
            if (editor == nullptr)
                return fail("the plug-in has no editor");

            // One below the other, clear of each other, so each can be captured.
            auto window =
                std::make_unique<EditorWindow>(description.name + " " + juce::String(i + 1), editor);
            window->setTopLeftPosition(0, i * (editor->getHeight() + 40));
            window->setVisible(true);
            const auto area = window->getScreenBounds();
            say("window " + juce::String(i) + " " + juce::String(area.getX()) + " " +
                juce::String(area.getY()) + " " + juce::String(area.getWidth()) + " " +
                juce::String(area.getHeight()) + " " + juce::String(msSinceStart(), 1));

            if (audio)
            {
                feeders.add(new SineFeeder(*instance));
                feeders.getLast()->startThread();
            }
            editorWindows.push_back(std::move(window));
            instances.push_back(std::move(instance));
        }
    }

    void shutdown() override
    {
        feeders.clear();
        editorWindows.clear();
        for (auto& instance : instances)
            instance->releaseResources();
        instances.clear();
    }

private:
    void fail(const juce::String& message)
    {
        std::fprintf(stderr, "wrenlow-window-host: %s\n", message.toRawUTF8());
        setApplicationReturnValue(1);
        quit();
    }

    juce::AudioPluginFormatManager formats;
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
    std::vector<std::unique_ptr<EditorWindow>> editorWindows;
    juce::OwnedArray<SineFeeder> feeders;
};

} // namespace

START_JUCE_APPLICATION(WindowHostApplication)
