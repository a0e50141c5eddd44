#pragma once

// A minimal LV2 host for offline benchmarking, rendering and tests: one lilv
// world, the features the plug-ins we compare against need, and a runner per
// plug-in instance that owns every port buffer. For tests it is strict: it
// can withhold optional features, records every message the plug-in sends,
// and drives the lifecycle and the state interface as a DAW does.

#include "Expected.h"
#include "TestSignal.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/log/log.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace wrenlow::lv2host
{

// Owns one LilvNode.
class Node
{
public:
    Node() = default;
    explicit Node(LilvNode* n) noexcept : node(n) {}
    Node(Node&& other) noexcept : node(other.node) { other.node = nullptr; }
    Node& operator=(Node&& other) noexcept;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    ~Node() { lilv_node_free(node); }

    const LilvNode* get() const noexcept { return node; }
    explicit operator bool() const noexcept { return node != nullptr; }

private:
    LilvNode* node = nullptr;
};

// A real URID map: stable ids, reversible, safe to call from any thread.
class UridMap
{
public:
    UridMap();
    UridMap(const UridMap&) = delete;
    UridMap& operator=(const UridMap&) = delete;

    LV2_URID map(const char* uri);
    const char* unmap(LV2_URID urid) const;

    LV2_URID_Map* mapFeatureData() noexcept { return &mapData; }
    LV2_URID_Unmap* unmapFeatureData() noexcept { return &unmapData; }

private:
    mutable std::mutex lock;
    std::unordered_map<std::string, LV2_URID> ids;
    std::deque<std::string> uris; // index = urid - 1; a deque keeps c_str() stable
    LV2_URID_Map mapData{};
    LV2_URID_Unmap unmapData{};
};

struct HostConfig
{
    double sampleRate = 48000.0;
    std::uint32_t blockLength = 512;
    std::uint32_t atomCapacity = 256 * 1024; // bytes per atom port, at least
    // Without these the host may run blocks of any length and tells the
    // plug-in no block length at all (as lv2file does).
    bool boundedBlockLength = true;
    bool offerOptions = true;
};

class Lv2Host
{
public:
    // `lv2Path` is searched in order, so a bundle in an earlier folder wins.
    Lv2Host(const HostConfig& config, const std::string& lv2Path);

    // Loads just this bundle folder: nothing installed can stand in for it.
    struct OnlyBundle
    {
        std::string folder;
    };
    Lv2Host(const HostConfig& config, const OnlyBundle& bundle);
    ~Lv2Host();
    Lv2Host(const Lv2Host&) = delete;
    Lv2Host& operator=(const Lv2Host&) = delete;

    const LilvPlugin* findPlugin(const std::string& uri) const;

    LilvWorld* world() const noexcept { return lilvWorld; }
    UridMap& urids() noexcept { return uridMap; }
    const HostConfig& config() const noexcept { return hostConfig; }

    // Features every instance gets; the runner appends its own worker feature.
    std::vector<const LV2_Feature*> sharedFeatures() const;
    bool provides(const char* featureUri) const;

    struct Classes
    {
        Node audio, control, atom, cv, input, output, minimumSize, connectionOptional;
    };
    const Classes& classes() const noexcept { return classNodes; }

private:
    explicit Lv2Host(const HostConfig& config);
    void finishSetUp();

    HostConfig hostConfig;
    LilvWorld* lilvWorld = nullptr;
    const LilvPlugins* plugins = nullptr;
    UridMap uridMap;
    Classes classNodes;

    // Option values must outlive the instances that read them.
    std::int32_t minBlock = 0;
    std::int32_t maxBlock = 0;
    std::int32_t nominalBlock = 0;
    std::int32_t sequenceSize = 0;
    float sampleRateValue = 0.0f;
    std::vector<LV2_Options_Option> options;

    LV2_Log_Log logData{};
    LV2_Feature mapFeature{}, unmapFeature{}, optionsFeature{}, boundedFeature{}, logFeature{};
};

// One instantiated, activated plug-in with all of its ports connected.
class PluginRunner
{
public:
    // Fails when the plug-in cannot be run by this host.
    static cli::Expected<std::unique_ptr<PluginRunner>> create(Lv2Host& host, const LilvPlugin* plugin);
    ~PluginRunner();
    PluginRunner(const PluginRunner&) = delete;
    PluginRunner& operator=(const PluginRunner&) = delete;

    // False when the plug-in has no control input with that symbol.
    bool setControl(const std::string& symbol, float value);

    // Sets the control input with this lv2:designation (lv2:enabled,
    // lv2:freeWheeling, ...). False when the plug-in has none.
    bool setDesignatedControl(const char* designationUri, float value);

    // Queues a patch:Set of a float property, delivered at the start of the
    // next block through the first atom input. False if there is none.
    bool queuePatchSet(const std::string& propertyUri, float value);

    // Queues a patch:Get with no property: "tell me every value".
    bool queuePatchGet();

    // Queues a time:Position, delivered at the start of the next block
    // through the first atom input, as hosts send one when the transport or
    // the tempo changes (and, like Ardour and jalv, not otherwise): 4/4, at
    // the session's start, rolling at `speed` (0: stopped).
    bool queuePosition(float beatsPerMinute, float speed);

    // The value the host holds for a control input, by symbol.
    std::optional<float> controlValue(const std::string& symbol) const;
    std::optional<std::uint32_t> controlIndex(const std::string& symbol) const;
    // As a UI's write to a control input port would set it.
    bool setControlAt(std::uint32_t portIndex, float value);

    // What the plug-in wrote to its atom outputs since the last clear.
    struct Outgoing
    {
        std::size_t events = 0, patchSets = 0, stateChanged = 0;
        std::map<std::string, float> patchSetValues; // property URI, last float value
    };
    const Outgoing& outgoing() const noexcept { return sent; }
    void clearOutgoing() { sent = Outgoing{}; }

    // The host's side of the lifecycle: switching a track's plug-in off and on.
    void deactivate();
    void activate();

    // The plug-in's state with the values of its control inputs, as hosts
    // save it in a project, and restored the same way. Without them, it is
    // what a host keeps that saves only the plug-in's own state.
    using State = std::unique_ptr<LilvState, void (*)(LilvState*)>;
    enum class PortValues
    {
        with,
        without
    };
    State saveState(PortValues ports = PortValues::with);
    void restoreState(const LilvState& state);

    LV2_Handle handle() const noexcept { return lilv_instance_get_handle(instance); }
    const void* extensionData(const char* uri) const
    {
        return lilv_instance_get_extension_data(instance, uri);
    }
    // Runs one block: `in*` are read, `out*` written, blockLength frames each.
    void runBlock(const float* inL, const float* inR, float* outL, float* outR);

    // As runBlock, for 1..blockLength frames: a file's last, shorter block.
    void runFrames(const float* inL, const float* inR, float* outL, float* outR, std::uint32_t numFrames);

    // Runs the signal through in whole blocks (a shorter last block is not
    // run) and returns the thread CPU seconds the loop of run() calls took.
    double runTimed(const wrenlow::lv2host::StereoSignal& in, wrenlow::lv2host::StereoSignal& out);

    std::string name() const;
    std::size_t numAudioInputs() const noexcept { return audioInputs.size(); }
    std::size_t numAudioOutputs() const noexcept { return audioOutputs.size(); }

private:
    PluginRunner(Lv2Host& host, const LilvPlugin* plugin);
    cli::Expected<void> connectPorts();
    void connectAudio(const float* inL, const float* inR, float* outL, float* outR, std::size_t offset);
    void prepareAtomPorts();
    void readAtomOutputs();
    void deliverWorkerResponses();

    static const void* portValueForState(const char* symbol, void* runner, std::uint32_t* size,
                                         std::uint32_t* type);
    static void setPortValueFromState(const char* symbol, void* runner, const void* value, std::uint32_t size,
                                      std::uint32_t type);

    static LV2_Worker_Status scheduleWork(LV2_Worker_Schedule_Handle handle, std::uint32_t size,
                                          const void* data);
    static LV2_Worker_Status respond(LV2_Worker_Respond_Handle handle, std::uint32_t size, const void* data);

    struct AtomBuffer
    {
        std::uint32_t index = 0;
        std::vector<std::uint64_t> storage; // 64-bit words: atoms must be 8-byte aligned
        std::uint32_t capacityBytes() const noexcept
        {
            return static_cast<std::uint32_t>(storage.size() * 8);
        }
        LV2_Atom_Sequence* sequence() noexcept
        {
            return reinterpret_cast<LV2_Atom_Sequence*>(storage.data());
        }
    };

    Lv2Host& host;
    const LilvPlugin* plugin;

    // Mapped once: run() reads and writes atoms every block.
    struct Urids
    {
        explicit Urids(UridMap& map);
        LV2_URID atomFloat, atomUrid, atomObject, atomBlank, atomSequence, atomChunk;
        LV2_URID patchGet, patchSet, patchProperty, patchValue, stateChanged;
        LV2_URID atomLong, atomDouble, atomInt, timePosition, timeFrame, timeSpeed, timeBar, timeBeat,
            timeBeatUnit, timeBeatsPerBar, timeBeatsPerMinute;
    };
    const Urids ids;
    float stateValue = 0.0f; // what portValueForState hands to lilv
    LilvInstance* instance = nullptr;
    bool active = false;

    std::vector<std::uint32_t> audioInputs, audioOutputs;
    std::unordered_map<std::string, std::uint32_t> controlInputBySymbol;
    std::vector<float> controlValues; // by port index; outputs land here too
    std::vector<AtomBuffer> atomInputs, atomOutputs;
    std::vector<std::vector<float>> cvBuffers;
    std::vector<float> silence, scratch;

    struct PendingPatch
    {
        LV2_URID property; // 0: a patch:Get of everything
        float value;
    };
    std::vector<PendingPatch> pendingPatches;
    struct PendingPosition
    {
        float beatsPerMinute, speed;
    };
    std::optional<PendingPosition> pendingPosition;
    Outgoing sent;

    // Synchronous worker: work runs inside schedule_work, responses are
    // delivered right after run(), as hosts do when rendering offline.
    LV2_Worker_Schedule scheduleData{};
    LV2_Feature scheduleFeature{};
    const LV2_Worker_Interface* worker = nullptr;
    std::vector<std::vector<std::uint8_t>> responses;
};

} // namespace wrenlow::lv2host
