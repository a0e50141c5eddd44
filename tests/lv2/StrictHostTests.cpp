// The LV2 build as a strict host sees it: the lifecycle, the values a host can
// read and set, both ways of bypassing, hosts that do not bound the block
// length, and the bundle's description of itself.

#include "StrictHost.h"

#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>

#include <cmath>

namespace wrenlow::lv2test
{
namespace
{

constexpr std::uint32_t block = 512;
// The plug-in keeps values normalised (0..1) in single precision: 30 % comes
// back as 30.000002.
constexpr float tolerance = 1.0e-4f;

// Echoes 0.1 s apart that take long to die away, and nothing else.
void setLongEchoes(lv2host::PluginRunner& runner)
{
    setParameter(runner, "time", 100.0f);
    setParameter(runner, "feedback", 80.0f);
    setParameter(runner, "wet", 100.0f);
    setParameter(runner, "dry", 0.0f);
}

// Frames from a click to its first echo, with only the echo in the output.
long firstEchoAfterAClick(lv2host::PluginRunner& runner)
{
    auto in = silence(48000);
    in.left[0] = in.right[0] = 1.0f;
    const auto out = run(runner, in, block);
    for (std::size_t frame = 0; frame < out.size(); ++frame)
        if (std::abs(out.left[frame]) > 0.1f)
            return static_cast<long>(frame);
    return -1;
}

// Hosts send time:Position when the transport or the tempo changes, not with
// every run (Ardour and jalv so): with the transport stopped, the tempo of
// the one position sent still holds for SYNC, run after run, until the
// plug-in is switched off and on again.
TEST(StrictHost, TheTempoLastSentHoldsWhileTheTransportStands)
{
    Instance i{hostConfig(block)};
    ASSERT_NE(i.runner, nullptr) << i.error;
    setParameter(*i.runner, "time", 100.0f);
    setParameter(*i.runner, "sync", 1.0f);
    setParameter(*i.runner, "division", 0.0f); // 1/4: 500 ms at 120 BPM
    setParameter(*i.runner, "feedback", 0.0f);
    setParameter(*i.runner, "wet", 100.0f);
    setParameter(*i.runner, "dry", 0.0f);

    ASSERT_TRUE(i.runner->queuePosition(120.0f, 0.0f));
    run(*i.runner, silence(4 * block), block); // the 20 ms glides settle
    EXPECT_EQ(firstEchoAfterAClick(*i.runner), 24000) << "the echo of a quarter at 120 BPM, 500 ms";

    ASSERT_TRUE(i.runner->queuePosition(120.0f, 1.0f));
    run(*i.runner, silence(4 * block), block);
    EXPECT_EQ(firstEchoAfterAClick(*i.runner), 24000) << "rolling";

    // Switched off and on, the plug-in knows no tempo until the next position.
    i.runner->deactivate();
    i.runner->activate();
    run(*i.runner, silence(4 * block), block);
    EXPECT_EQ(firstEchoAfterAClick(*i.runner), 4800) << "no tempo: TIME's 100 ms";
}

TEST(StrictHost, ReactivationForgetsWhatWasPlayedBefore)
{
    Instance i{hostConfig(block)};
    ASSERT_NE(i.runner, nullptr) << i.error;
    setLongEchoes(*i.runner);
    const auto before = run(*i.runner, burst(24000, 4800), block);
    ASSERT_GT(peak(before), 0.01f) << "the echoes should be sounding when the host switches the plug-in off";

    i.runner->deactivate();
    i.runner->activate();
    const auto after = run(*i.runner, silence(96000), block);
    EXPECT_EQ(peak(after), 0.0f) << "audio from before the deactivation came back";
}

TEST(StrictHost, TheHostSeesEveryParameterValue)
{
    Instance i{hostConfig(block)};
    ASSERT_NE(i.runner, nullptr) << i.error;

    // From the start: the host holds each parameter's value, and it is the
    // plug-in's own.
    run(*i.runner, silence(block), block);
    auto inside = savedParameters(*i.runner);
    for (const auto& [id, value] : parameterDefaults)
    {
        const auto held = i.runner->controlValue(id);
        ASSERT_TRUE(held.has_value()) << "the host cannot see '" << id << "'";
        EXPECT_EQ(*held, value) << id;
        EXPECT_NEAR(inside[id], value, tolerance) << id;
    }

    // Asking the plug-in for its values gets no answer that contradicts them.
    ASSERT_TRUE(i.runner->queuePatchGet());
    run(*i.runner, silence(block), block);
    for (const auto& [uri, value] : i.runner->outgoing().patchSetValues)
        EXPECT_EQ(value, *i.runner->controlValue(uri.substr(uri.rfind(':') + 1))) << uri;

    // The host's changes are the plug-in's, and a host that saves and
    // restores its project puts both back in another instance.
    const std::map<std::string, float> changed{{"time", 250.0f},    {"sync", 1.0f}, {"division", 4.0f},
                                               {"feedback", 80.0f}, {"mod", 40.0f}, {"bypass", 1.0f}};
    for (const auto& [id, value] : changed)
        setParameter(*i.runner, id, value);
    run(*i.runner, silence(block), block);
    inside = savedParameters(*i.runner);
    for (const auto& [id, value] : changed)
        EXPECT_NEAR(inside[id], value, tolerance) << id;

    const auto saved = i.runner->saveState();
    ASSERT_NE(saved, nullptr);
    Instance restored{hostConfig(block)};
    ASSERT_NE(restored.runner, nullptr) << restored.error;
    restored.runner->restoreState(*saved);
    run(*restored.runner, silence(block), block);
    EXPECT_EQ(restored.runner->outgoing().stateChanged, 0u) << "restoring a project would mark it modified";
    const auto restoredInside = savedParameters(*restored.runner);
    for (const auto& [id, value] : changed)
    {
        EXPECT_EQ(restored.runner->controlValue(id).value_or(-1.0f), value) << id;
        EXPECT_NEAR(restoredInside.at(id), value, tolerance) << id;
    }
}

TEST(StrictHost, BothWaysOfBypassingSoundTheSameAndNothingChatters)
{
    const auto input = burst(48000, 4800);
    const auto render =
        [&](float bypass, float enabled, std::map<std::string, float>* inside, std::size_t* messages)
    {
        Instance i{hostConfig(block)};
        EXPECT_NE(i.runner, nullptr) << i.error;
        if (i.runner == nullptr)
            return Stereo{};
        setLongEchoes(*i.runner);
        setParameter(*i.runner, "dry", 100.0f);
        setParameter(*i.runner, "bypass", bypass);
        i.runner->setDesignatedControl(LV2_CORE__enabled, enabled);
        auto out = run(*i.runner, input, block);
        if (inside != nullptr)
            *inside = savedParameters(*i.runner);
        if (messages != nullptr)
            *messages = i.runner->outgoing().events;
        return out;
    };

    std::map<std::string, float> inside;
    std::size_t messages = 0;
    const auto byParameter = render(1.0f, 1.0f, &inside, &messages);
    const auto byHost = render(0.0f, 0.0f, nullptr, nullptr);
    const auto processed = render(0.0f, 1.0f, nullptr, nullptr);

    EXPECT_NEAR(inside["bypass"], 1.0f, tolerance) << "the bypass parameter did not stay on";
    EXPECT_TRUE(byParameter.left == byHost.left && byParameter.right == byHost.right)
        << "the bypass parameter and the host's enabled port sound different";
    EXPECT_FALSE(byParameter.left == processed.left) << "bypassed and processed sound the same";
    // 94 blocks in which nothing changed: nothing to tell the host.
    EXPECT_EQ(messages, 0u) << "the plug-in sent messages while nothing changed";
}

TEST(StrictHost, RunsInHostsThatDoNotBoundTheBlockLength)
{
    auto unbounded = hostConfig(block);
    unbounded.boundedBlockLength = false;
    unbounded.offerOptions = false;
    Instance free{unbounded};
    ASSERT_NE(free.runner, nullptr) << "a host without buf-size:boundedBlockLength cannot load it: "
                                    << free.error;
    Instance bounded{hostConfig(block)};
    ASSERT_NE(bounded.runner, nullptr) << bounded.error;

    for (auto* runner : {free.runner.get(), bounded.runner.get()})
    {
        setLongEchoes(*runner);
        setParameter(*runner, "dry", 100.0f);
        setParameter(*runner, "spread", 50.0f);
    }
    const auto input = burst(48000, 9600);
    // Runs of 5000 frames, longer than any block the plug-in could prepare for
    // without being told, against the usual 512.
    const auto inPieces = run(*free.runner, input, 5000);
    const auto inBlocks = run(*bounded.runner, input, block);
    EXPECT_GT(peak(inPieces), 0.01f);
    EXPECT_TRUE(inPieces.left == inBlocks.left && inPieces.right == inBlocks.right)
        << "long runs sound different from short blocks";
}

TEST(StrictHost, DescribesItselfAsANamedDelay)
{
    Instance i{hostConfig(block)};
    ASSERT_NE(i.plugin, nullptr) << i.error;
    auto* world = i.host.world();
    const auto uri = [&](const char* u) { return lv2host::Node{lilv_new_uri(world, u)}; };

    const auto type = uri(LILV_NS_RDF "type");
    const auto delay = uri(LV2_CORE__DelayPlugin);
    EXPECT_TRUE(lilv_world_ask(world, lilv_plugin_get_uri(i.plugin), type.get(), delay.get()))
        << "not declared an lv2:DelayPlugin";

    // Every preset a host lists has a name.
    const auto presetClass = uri(LV2_PRESETS__Preset);
    const auto label = uri(LILV_NS_RDFS "label");
    LilvNodes* presets = lilv_plugin_get_related(i.plugin, presetClass.get());
    LILV_FOREACH(nodes, it, presets)
    {
        const auto* preset = lilv_nodes_get(presets, it);
        lilv_world_load_resource(world, preset);
        const lv2host::Node name{lilv_world_get(world, preset, label.get(), nullptr)};
        EXPECT_TRUE(name && *lilv_node_as_string(name.get()) != '\0')
            << "preset " << lilv_node_as_uri(preset) << " has no name";
    }
    lilv_nodes_free(presets);

    // The author's e-mail, when given, is a mailto: address, not a file.
    const auto maintainer = uri("http://usefulinc.com/ns/doap#maintainer");
    const auto mbox = uri("http://xmlns.com/foaf/0.1/mbox");
    LilvNodes* people =
        lilv_world_find_nodes(world, lilv_plugin_get_uri(i.plugin), maintainer.get(), nullptr);
    EXPECT_GT(lilv_nodes_size(people), 0u) << "no maintainer";
    LILV_FOREACH(nodes, it, people)
    {
        LilvNodes* boxes = lilv_world_find_nodes(world, lilv_nodes_get(people, it), mbox.get(), nullptr);
        LILV_FOREACH(nodes, b, boxes)
        {
            const std::string box = lilv_node_as_string(lilv_nodes_get(boxes, b));
            EXPECT_EQ(box.rfind("mailto:", 0), 0u) << box;
        }
        lilv_nodes_free(boxes);
    }
    lilv_nodes_free(people);
}

// What the bundle says the plug-in reads and writes is what it does: a host
// plans its buffers and its messages by it.
TEST(StrictHost, TheBundleSaysWhatThePlugInReadsAndWrites)
{
    Instance i{hostConfig(block)};
    ASSERT_NE(i.plugin, nullptr) << i.error;
    auto* world = i.host.world();
    const auto uri = [&](const char* u) { return lv2host::Node{lilv_new_uri(world, u)}; };
    const auto supports = uri(LV2_ATOM__supports);
    const auto port = [&](const char* symbol)
    {
        const lv2host::Node name{lilv_new_string(world, symbol)};
        return lilv_plugin_get_port_by_symbol(i.plugin, name.get());
    };
    const auto holds = [](const LilvNodes* nodes, const lv2host::Node& value)
    { return nodes != nullptr && lilv_nodes_contains(nodes, value.get()); };

    // The parameters are control ports: no patch messages either way.
    const auto* in = port("in");
    const auto* out = port("out");
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    LilvNodes* inTypes = lilv_port_get_value(i.plugin, in, supports.get());
    LilvNodes* outTypes = lilv_port_get_value(i.plugin, out, supports.get());
    EXPECT_TRUE(holds(inTypes, uri(LV2_TIME__Position)));
    EXPECT_FALSE(holds(inTypes, uri(LV2_PATCH__Message)));
    EXPECT_TRUE(holds(outTypes, uri(LV2_STATE__StateChanged)));
    EXPECT_FALSE(holds(outTypes, uri(LV2_PATCH__Message)));
    lilv_nodes_free(inTypes);
    lilv_nodes_free(outTypes);
    // It runs with nothing connected to its messages out.
    EXPECT_TRUE(lilv_port_has_property(i.plugin, out, uri(LV2_CORE__connectionOptional).get()));

    // Both block lengths it reads.
    LilvNodes* options = lilv_plugin_get_value(i.plugin, uri(LV2_OPTIONS__supportedOption).get());
    EXPECT_TRUE(holds(options, uri(LV2_BUF_SIZE__maxBlockLength)));
    EXPECT_TRUE(holds(options, uri(LV2_BUF_SIZE__nominalBlockLength)));
    lilv_nodes_free(options);

    // LV2 has a minor and a micro version only: the major number goes into
    // the minor one, so that a later release never reads as an earlier one
    // (2.0.0 would have read as 0.0, older than 1.9.1).
    const auto number = [&](const char* property)
    {
        LilvNodes* values = lilv_plugin_get_value(i.plugin, uri(property).get());
        const auto value = values != nullptr && lilv_nodes_size(values) == 1
                               ? lilv_node_as_int(lilv_nodes_get_first(values))
                               : -1;
        lilv_nodes_free(values);
        return value;
    };
    EXPECT_EQ(number(LV2_CORE__minorVersion),
              WRENLOW_PROJECT_VERSION_MAJOR * 1000 + WRENLOW_PROJECT_VERSION_MINOR);
    EXPECT_EQ(number(LV2_CORE__microVersion), WRENLOW_PROJECT_VERSION_PATCH);
}

} // namespace
} // namespace wrenlow::lv2test
