/*
 * Loads LV2 plug-ins through lilv and runs them without a GUI or audio device. The host owns the
 * lilv world, the URI-to-number map and the features offered to plug-ins; a runner is built on it,
 * borrows all three and drives one plug-in instance. Set-up goes one way: load bundles, find a
 * plug-in, check its required features, instantiate, connect ports, activate. After that, control
 * values and queued messages are stored first and reach the plug-in at its next run, while atom
 * events and worker answers are collected after it. The host must outlive its runners, since they
 * keep a reference to it.
 */
#include "Lv2Host.h"

#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/port-props/port-props.h>
#include <lv2/resize-port/resize-port.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace wrenlow::lv2host
{

// Takes over the other node's pointer and leaves null behind, so exactly one of the two frees it.
// Without the self-check, assigning a node to itself would free it and then lose it.
Node& Node::operator=(Node&& other) noexcept
{
    if (this != &other)
    {
        lilv_node_free(node);
        node = other.node;
        other.node = nullptr;
    }
    return *this;
}

//==============================================================================
UridMap::UridMap()
{
    mapData.handle = this;
    mapData.map = [](LV2_URID_Map_Handle handle, const char* uri)
    { return static_cast<UridMap*>(handle)->map(uri); };
    unmapData.handle = this;
    unmapData.unmap = [](LV2_URID_Unmap_Handle handle, LV2_URID urid)
    { return static_cast<UridMap*>(handle)->unmap(urid); };
}

// Gives the same number for the same URI for as long as the map lives. The lock covers both
// containers, because the lookup and the append have to agree on the next number.
LV2_URID UridMap::map(const char* uri)
{
    const std::lock_guard<std::mutex> guard{lock};
    // Numbers start at 1, as LV2 reserves 0 for "no URID": the first URI gets 1 and is stored at
    // index 0, the second gets 2 at index 1. unmap() relies on that offset.
    const auto [it, inserted] = ids.try_emplace(uri, static_cast<LV2_URID>(uris.size() + 1));
    if (inserted)
        uris.emplace_back(uri);
    return it->second;
}

// Null for 0 and for numbers not handed out yet.
const char* UridMap::unmap(LV2_URID urid) const
{
    const std::lock_guard<std::mutex> guard{lock};
    return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
}

//==============================================================================
namespace
{
int logVprintf(LV2_Log_Handle handle, LV2_URID type, const char* format, va_list args)
{
    // Traces and notes would drown the table; warnings and errors matter.
    auto& urids = *static_cast<UridMap*>(handle);
    // The handle is the host's UridMap, put there by finishSetUp(), so the type can be compared by
    // number. A return of 0 means no characters were printed.
    if (type == urids.map(LV2_LOG__Trace) || type == urids.map(LV2_LOG__Note))
        return 0;
    std::fputs("lv2 host: plug-in says: ", stderr);
    return std::vfprintf(stderr, format, args);
}

int logPrintf(LV2_Log_Handle handle, LV2_URID type, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const auto result = logVprintf(handle, type, format, args);
    va_end(args);
    return result;
}
} // namespace

// Both public constructors delegate here, so the world exists before they configure it. Once this
// one has finished, the destructor runs even if the rest of a public constructor throws.
Lv2Host::Lv2Host(const HostConfig& config) : hostConfig(config), lilvWorld(lilv_world_new()) {}

Lv2Host::Lv2Host(const HostConfig& config, const std::string& lv2Path) : Lv2Host(config)
{
    {
        const Node path{lilv_new_string(lilvWorld, lv2Path.c_str())};
        // Has to come before lilv_world_load_all(), which searches the folders named by this
        // option.
        lilv_world_set_option(lilvWorld, LILV_OPTION_LV2_PATH, path.get());
    }
    lilv_world_load_all(lilvWorld);
    finishSetUp();
}

Lv2Host::Lv2Host(const HostConfig& config, const OnlyBundle& bundle) : Lv2Host(config)
{
    auto folder = bundle.folder;
    if (folder.empty() || folder.back() != '/')
        folder += '/'; // lilv wants the bundle URI to end in a slash
    const Node uri{lilv_new_file_uri(lilvWorld, nullptr, folder.c_str())};
    lilv_world_load_bundle(lilvWorld, uri.get());
    finishSetUp();
}

// Runs after the bundles are loaded and fills what plug-ins will be shown. The options and
// features hold addresses of this object's members, so the host must stay at one address while a
// plug-in may use them.
void Lv2Host::finishSetUp()
{
    plugins = lilv_world_get_all_plugins(lilvWorld);

    const auto uri = [this](const char* s) { return Node{lilv_new_uri(lilvWorld, s)}; };
    classNodes.audio = uri(LV2_CORE__AudioPort);
    classNodes.control = uri(LV2_CORE__ControlPort);
    classNodes.atom = uri(LV2_ATOM__AtomPort);
    classNodes.cv = uri(LV2_CORE__CVPort);
    classNodes.input = uri(LV2_CORE__InputPort);
    classNodes.output = uri(LV2_CORE__OutputPort);
    classNodes.minimumSize = uri(LV2_RESIZE_PORT__minimumSize);
    classNodes.connectionOptional = uri(LV2_CORE__connectionOptional);

    // Minimum, maximum and nominal length are all the same, which tells the plug-in to expect
    // blocks of exactly the configured length. These are members and not locals because the option
    // table below points at them.
    minBlock = maxBlock = nominalBlock = static_cast<std::int32_t>(hostConfig.blockLength);
    sequenceSize = static_cast<std::int32_t>(hostConfig.atomCapacity);
    sampleRateValue = static_cast<float>(hostConfig.sampleRate);

    const auto intType = uridMap.map(LV2_ATOM__Int);
    const auto option = [this](const char* key, LV2_URID type, std::uint32_t size, const void* value)
    { return LV2_Options_Option{LV2_OPTIONS_INSTANCE, 0, uridMap.map(key), size, type, value}; };
    // The plug-in reads this table until it meets the entry with key 0 and a null value, so that
    // entry has to stay last.
    options = {
        option(LV2_BUF_SIZE__minBlockLength, intType, sizeof(minBlock), &minBlock),
        option(LV2_BUF_SIZE__maxBlockLength, intType, sizeof(maxBlock), &maxBlock),
        option(LV2_BUF_SIZE__nominalBlockLength, intType, sizeof(nominalBlock), &nominalBlock),
        option(LV2_BUF_SIZE__sequenceSize, intType, sizeof(sequenceSize), &sequenceSize),
        option(LV2_PARAMETERS__sampleRate, uridMap.map(LV2_ATOM__Float), sizeof(sampleRateValue),
               &sampleRateValue),
        LV2_Options_Option{LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
    };

    logData = LV2_Log_Log{&uridMap, logPrintf, logVprintf};

    mapFeature = {LV2_URID__map, uridMap.mapFeatureData()};
    unmapFeature = {LV2_URID__unmap, uridMap.unmapFeatureData()};
    // Takes the address of the table's storage, so the table must be filled before this and not
    // grow afterwards.
    optionsFeature = {LV2_OPTIONS__options, options.data()};
    boundedFeature = {LV2_BUF_SIZE__boundedBlockLength, nullptr};
    logFeature = {LV2_LOG__log, &logData};
}

Lv2Host::~Lv2Host()
{
    // Nodes refer to the world, so they go first.
    classNodes = Classes{};
    lilv_world_free(lilvWorld);
}

const LilvPlugin* Lv2Host::findPlugin(const std::string& uri) const
{
    const Node node{lilv_new_uri(lilvWorld, uri.c_str())};
    return lilv_plugins_get_by_uri(plugins, node.get());
}

// The pointers lead to this host's members and the list has no end mark. Callers add features of
// their own and then the closing null that LV2 expects.
std::vector<const LV2_Feature*> Lv2Host::sharedFeatures() const
{
    std::vector<const LV2_Feature*> features{&mapFeature, &unmapFeature, &logFeature};
    if (hostConfig.offerOptions)
        features.push_back(&optionsFeature);
    if (hostConfig.boundedBlockLength)
        features.push_back(&boundedFeature);
    return features;
}

// Asks the same list that instantiation uses, so a feature switched off in the configuration also
// counts as missing here.
bool Lv2Host::provides(const char* featureUri) const
{
    for (const auto* feature : sharedFeatures())
        if (std::strcmp(feature->URI, featureUri) == 0)
            return true;
    return std::strcmp(featureUri, LV2_WORKER__schedule) == 0; // each runner adds its own
}

//==============================================================================
PluginRunner::Urids::Urids(UridMap& map)
    : atomFloat(map.map(LV2_ATOM__Float)), atomUrid(map.map(LV2_ATOM__URID)),
      atomObject(map.map(LV2_ATOM__Object)), atomBlank(map.map(LV2_ATOM__Blank)),
      atomSequence(map.map(LV2_ATOM__Sequence)), atomChunk(map.map(LV2_ATOM__Chunk)),
      patchGet(map.map(LV2_PATCH__Get)), patchSet(map.map(LV2_PATCH__Set)),
      patchProperty(map.map(LV2_PATCH__property)), patchValue(map.map(LV2_PATCH__value)),
      stateChanged(map.map(LV2_STATE__StateChanged)), atomLong(map.map(LV2_ATOM__Long)),
      atomDouble(map.map(LV2_ATOM__Double)), atomInt(map.map(LV2_ATOM__Int)), timePosition(map.map(LV2_TIME__Position)),
      timeFrame(map.map(LV2_TIME__frame)), timeSpeed(map.map(LV2_TIME__speed)), timeBar(map.map(LV2_TIME__bar)),
      timeBeat(map.map(LV2_TIME__beat)), timeBeatUnit(map.map(LV2_TIME__beatUnit)),
      timeBeatsPerBar(map.map(LV2_TIME__beatsPerBar)), timeBeatsPerMinute(map.map(LV2_TIME__beatsPerMinute))
{
}

// The schedule feature carries this object's address, so a runner must not move. create()
// therefore builds it on the heap and hands out a unique_ptr.
PluginRunner::PluginRunner(Lv2Host& h, const LilvPlugin* p) : host(h), plugin(p), ids(h.urids())
{
    scheduleData.handle = this;
    scheduleData.schedule_work = scheduleWork;
    scheduleFeature = {LV2_WORKER__schedule, &scheduleData};
}

// Refuses a plug-in before instantiating it if it requires something the host does not offer,
// naming all missing features in one message, separated by commas.
cli::Expected<std::unique_ptr<PluginRunner>> PluginRunner::create(Lv2Host& host, const LilvPlugin* plugin)
{
    if (LilvNodes* required = lilv_plugin_get_required_features(plugin))
    {
        std::string missing;
        LILV_FOREACH(nodes, i, required)
        {
            const char* uri = lilv_node_as_uri(lilv_nodes_get(required, i));
            if (!host.provides(uri))
                missing += std::string(missing.empty() ? "" : ", ") + uri;
        }
        // Safe to free here because the URIs were copied into the message; the pointers from lilv
        // end with this collection.
        lilv_nodes_free(required);
        if (!missing.empty())
            return cli::Error{"needs unsupported feature " + missing};
    }

    // Owned from the start, so an early return below cleans up through the destructor, which copes
    // with a missing instance and with one that was never activated.
    std::unique_ptr<PluginRunner> runner{new PluginRunner(host, plugin)};

    auto features = host.sharedFeatures();
    features.push_back(&runner->scheduleFeature);
    features.push_back(nullptr);

    runner->instance = lilv_plugin_instantiate(plugin, host.config().sampleRate, features.data());
    if (runner->instance == nullptr)
        return cli::Error{"failed to instantiate"};
    // Null when the plug-in has no worker interface; scheduleWork() and deliverWorkerResponses()
    // both check for that.
    runner->worker = static_cast<const LV2_Worker_Interface*>(
        lilv_instance_get_extension_data(runner->instance, LV2_WORKER__interface));

    if (auto connected = runner->connectPorts(); !connected.ok())
        return cli::Error{connected.error()};

    // Comes after the ports are connected. The flag is set only now, so an instance whose ports
    // were refused is freed without being deactivated.
    lilv_instance_activate(runner->instance);
    runner->active = true;
    return runner;
}

PluginRunner::~PluginRunner()
{
    if (instance == nullptr)
        return;
    if (active)
        lilv_instance_deactivate(instance);
    lilv_instance_free(instance);
}

// Gives every port it accepts an address before the first run. The type tests are made in order,
// so an optional port of a known type still gets a real buffer, and only an optional port of some
// other type is left unconnected.
cli::Expected<void> PluginRunner::connectPorts()
{
    const auto& c = host.classes();
    const auto block = host.config().blockLength;
    const auto numPorts = lilv_plugin_get_num_ports(plugin);

    std::vector<float> minimums(numPorts), maximums(numPorts), defaults(numPorts);
    // lilv writes NaN where the plug-in's data states no value, which the control branch below has
    // to resolve.
    lilv_plugin_get_port_ranges_float(plugin, minimums.data(), maximums.data(), defaults.data());

    // Sized once: ports keep pointers into these.
    controlValues.assign(numPorts, 0.0f);
    silence.assign(block, 0.0f);
    scratch.assign(block, 0.0f);

    for (std::uint32_t i = 0; i < numPorts; ++i)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        const bool isInput = lilv_port_is_a(plugin, port, c.input.get());

        if (lilv_port_is_a(plugin, port, c.audio.get()))
        {
            (isInput ? audioInputs : audioOutputs).push_back(i);
        }
        else if (lilv_port_is_a(plugin, port, c.control.get()))
        {
            // The default comes first, then the minimum, then 0: a port with no default and a
            // minimum of 20 starts at 20. Output ports get a slot too but no entry in the symbol
            // map, so setControl() cannot reach them.
            auto value = defaults[i];
            if (std::isnan(value))
                value = std::isnan(minimums[i]) ? 0.0f : minimums[i];
            controlValues[i] = value;
            if (isInput)
                controlInputBySymbol[lilv_node_as_string(lilv_port_get_symbol(plugin, port))] = i;
            lilv_instance_connect_port(instance, i, &controlValues[i]);
        }
        else if (lilv_port_is_a(plugin, port, c.atom.get()))
        {
            // The plug-in's stated minimum can only enlarge the buffer. With a capacity of 4096, a
            // minimum of 8192 gives 8192 bytes, and one of 1024 leaves 4096.
            auto bytes = host.config().atomCapacity;
            if (LilvNodes* sizes = lilv_port_get_value(plugin, port, c.minimumSize.get()))
            {
                if (lilv_nodes_size(sizes) > 0)
                    bytes = std::max(
                        bytes, static_cast<std::uint32_t>(lilv_node_as_int(lilv_nodes_get_first(sizes))));
                lilv_nodes_free(sizes);
            }
            AtomBuffer buffer;
            buffer.index = i;
            // Storage is counted in units of 8 bytes, rounded up: 100 bytes take 13 units.
            buffer.storage.assign((bytes + 7) / 8, 0);
            (isInput ? atomInputs : atomOutputs).push_back(std::move(buffer));
        }
        else if (lilv_port_is_a(plugin, port, c.cv.get()))
        {
            cvBuffers.emplace_back(block, 0.0f);
            lilv_instance_connect_port(instance, i, cvBuffers.back().data());
        }
        else if (lilv_port_has_property(plugin, port, c.connectionOptional.get()))
        {
            lilv_instance_connect_port(instance, i, nullptr);
        }
        else
        {
            return cli::Error{"port " + std::to_string(i) + " has a type this host does not know"};
        }
    }

    // Only now are the vectors final, so the addresses are stable.
    for (auto& atom : atomInputs)
        lilv_instance_connect_port(instance, atom.index, atom.storage.data());
    for (auto& atom : atomOutputs)
        lilv_instance_connect_port(instance, atom.index, atom.storage.data());

    // Leaves the ports in a valid state for activation: empty input sequences, silent audio inputs
    // and scratch outputs. Each run then sets them again.
    prepareAtomPorts();
    connectAudio(silence.data(), silence.data(), scratch.data(), scratch.data(), 0);
    return {};
}

// Writes the slot the port is connected to, so the plug-in sees the value at its next run. False
// for an unknown symbol or one that is not a control input. The value is not checked against the
// port's range.
bool PluginRunner::setControl(const std::string& symbol, float value)
{
    const auto it = controlInputBySymbol.find(symbol);
    if (it == controlInputBySymbol.end())
        return false;
    controlValues[it->second] = value;
    return true;
}

// Finds an input by its role instead of its symbol, which differs between plug-ins. False if no
// input has the designation or if it is not a control port.
bool PluginRunner::setDesignatedControl(const char* designationUri, float value)
{
    const Node designation{lilv_new_uri(host.world(), designationUri)};
    const LilvPort* port =
        lilv_plugin_get_port_by_designation(plugin, host.classes().input.get(), designation.get());
    if (port == nullptr || !lilv_port_is_a(plugin, port, host.classes().control.get()))
        return false;
    controlValues[lilv_port_get_index(plugin, port)] = value;
    return true;
}

// Patches pile up in call order and all go out with the next prepared block. False without an atom
// input, as there would be no port to carry them.
bool PluginRunner::queuePatchSet(const std::string& propertyUri, float value)
{
    if (atomInputs.empty())
        return false;
    pendingPatches.push_back({host.urids().map(propertyUri.c_str()), value});
    return true;
}

bool PluginRunner::queuePatchGet()
{
    if (atomInputs.empty())
        return false;
    // Property 0 marks a Get. It cannot clash with a Set, because the map never gives out 0.
    pendingPatches.push_back({0, 0.0f});
    return true;
}

bool PluginRunner::queuePosition(float beatsPerMinute, float speed)
{
    if (atomInputs.empty())
        return false;
    // Only the latest position is kept; one still waiting is replaced, unlike the patches, which
    // queue.
    pendingPosition = PendingPosition{beatsPerMinute, speed};
    return true;
}

std::optional<std::uint32_t> PluginRunner::controlIndex(const std::string& symbol) const
{
    const auto it = controlInputBySymbol.find(symbol);
    if (it == controlInputBySymbol.end())
        return std::nullopt;
    return it->second;
}

std::optional<float> PluginRunner::controlValue(const std::string& symbol) const
{
    if (const auto index = controlIndex(symbol))
        return controlValues[*index];
    return std::nullopt;
}

// Searches the known control inputs instead of indexing directly, so the index of an audio port,
// an output or no port at all is refused rather than written.
bool PluginRunner::setControlAt(std::uint32_t portIndex, float value)
{
    for (const auto& [symbol, index] : controlInputBySymbol)
        if (index == portIndex)
        {
            controlValues[index] = value;
            return true;
        }
    return false;
}

// Calling this twice does no harm: the flag keeps LV2's activate and deactivate calls paired,
// here, in activate() and in the destructor.
void PluginRunner::deactivate()
{
    if (active)
        lilv_instance_deactivate(instance);
    active = false;
}

void PluginRunner::activate()
{
    if (!active)
        lilv_instance_activate(instance);
    active = true;
}

// Called by lilv for a port's value while saving. It returns the address of a member because a
// local would be gone on return; the next call overwrites it. Null means there is no such control
// input.
const void* PluginRunner::portValueForState(const char* symbol, void* runner, std::uint32_t* size,
                                            std::uint32_t* type)
{
    auto& self = *static_cast<PluginRunner*>(runner);
    const auto held = self.controlValue(symbol);
    if (!held)
        return nullptr;
    self.stateValue = *held;
    *size = sizeof(float);
    *type = self.ids.atomFloat;
    return &self.stateValue;
}

// The counterpart while restoring. Values that are not a 32-bit float, and symbols that name no
// control input, are passed over without a message.
void PluginRunner::setPortValueFromState(const char* symbol, void* runner, const void* value,
                                         std::uint32_t size, std::uint32_t type)
{
    auto& self = *static_cast<PluginRunner*>(runner);
    if (size == sizeof(float) && type == self.ids.atomFloat)
        self.setControl(symbol, *static_cast<const float*>(value));
}

// Without port values, lilv gets no callback and the state holds only what the plug-in itself
// saves. The four nulls are directories for files. The result carries its own deleter,
// lilv_state_free.
PluginRunner::State PluginRunner::saveState(PortValues ports)
{
    auto features = host.sharedFeatures();
    features.push_back(nullptr);
    auto& urids = host.urids();
    return State{lilv_state_new_from_instance(plugin, instance, urids.mapFeatureData(), nullptr, nullptr,
                                              nullptr, nullptr,
                                              ports == PortValues::with ? portValueForState : nullptr, this,
                                              LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.data()),
                 lilv_state_free};
}

void PluginRunner::restoreState(const LilvState& state)
{
    auto features = host.sharedFeatures();
    features.push_back(nullptr);
    lilv_state_restore(&state, instance, setPortValueFromState, this, 0, features.data());
}

// Moves only pointers, so a long signal can be processed in place: with blocks of 256, offset 512
// reads and writes the third block. Silence and scratch ignore the offset, as they are a single
// block long.
void PluginRunner::connectAudio(const float* inL, const float* inR, float* outL, float* outR,
                                std::size_t offset)
{
    // A mono plug-in hears the left side; surplus ports get silence or scratch.
    for (std::size_t k = 0; k < audioInputs.size(); ++k)
    {
        const float* source = k == 0 ? inL + offset : k == 1 ? inR + offset : silence.data();
        lilv_instance_connect_port(instance, audioInputs[k], const_cast<float*>(source));
    }
    for (std::size_t k = 0; k < audioOutputs.size(); ++k)
    {
        float* target = k == 0 ? outL + offset : k == 1 ? outR + offset : scratch.data();
        lilv_instance_connect_port(instance, audioOutputs[k], target);
    }
}

// Has to run before every block, because a plug-in overwrites the header of its output ports. It
// also turns what was queued into events on the first atom input.
void PluginRunner::prepareAtomPorts()
{
    for (auto& atom : atomInputs)
    {
        auto* seq = atom.sequence();
        // An empty sequence still counts its body header in the size, though it holds no events.
        seq->atom.size = sizeof(LV2_Atom_Sequence_Body);
        seq->atom.type = ids.atomSequence;
        seq->body.unit = 0;
        seq->body.pad = 0;
    }

    // Outputs: the header announces the room the plug-in may fill.
    for (auto& atom : atomOutputs)
    {
        auto* seq = atom.sequence();
        // The size leaves out the atom's own 8-byte header, so a 4096-byte buffer announces 4088.
        // The type stays Chunk until the plug-in writes a sequence, which is how readAtomOutputs()
        // tells the two apart.
        seq->atom.size = atom.capacityBytes() - static_cast<std::uint32_t>(sizeof(LV2_Atom));
        seq->atom.type = ids.atomChunk;
    }

    // Most blocks can stop here, which spares them the forge set-up and its URI lookups.
    if ((pendingPatches.empty() && !pendingPosition) || atomInputs.empty())
        return;

    auto& target = atomInputs.front();
    LV2_Atom_Forge forge;
    lv2_atom_forge_init(&forge, host.urids().mapFeatureData());
    lv2_atom_forge_set_buffer(&forge, reinterpret_cast<std::uint8_t*>(target.storage.data()),
                              target.capacityBytes());

    LV2_Atom_Forge_Frame sequenceFrame;
    // Starts the first input's buffer afresh, replacing the empty sequence written above. Time
    // unit 0 means the event times are in frames.
    lv2_atom_forge_sequence_head(&forge, &sequenceFrame, 0);
    for (const auto& patch : pendingPatches)
    {
        LV2_Atom_Forge_Frame objectFrame;
        lv2_atom_forge_frame_time(&forge, 0);
        if (patch.property == 0)
        {
            lv2_atom_forge_object(&forge, &objectFrame, 0, ids.patchGet);
            lv2_atom_forge_pop(&forge, &objectFrame);
            continue;
        }
        lv2_atom_forge_object(&forge, &objectFrame, 0, ids.patchSet);
        lv2_atom_forge_key(&forge, ids.patchProperty);
        lv2_atom_forge_urid(&forge, patch.property);
        lv2_atom_forge_key(&forge, ids.patchValue);
        lv2_atom_forge_float(&forge, patch.value);
        lv2_atom_forge_pop(&forge, &objectFrame);
    }
    // The transport is described as standing at the very start in 4/4, with only speed and tempo
    // taken from the caller. It follows the patches, and like them is stamped with frame 0.
    if (pendingPosition)
    {
        LV2_Atom_Forge_Frame objectFrame;
        lv2_atom_forge_frame_time(&forge, 0);
        lv2_atom_forge_object(&forge, &objectFrame, 0, ids.timePosition);
        lv2_atom_forge_key(&forge, ids.timeFrame);
        lv2_atom_forge_long(&forge, 0);
        lv2_atom_forge_key(&forge, ids.timeSpeed);
        lv2_atom_forge_float(&forge, pendingPosition->speed);
        lv2_atom_forge_key(&forge, ids.timeBar);
        lv2_atom_forge_long(&forge, 0);
        lv2_atom_forge_key(&forge, ids.timeBeat);
        lv2_atom_forge_double(&forge, 0.0);
        lv2_atom_forge_key(&forge, ids.timeBeatUnit);
        lv2_atom_forge_int(&forge, 4);
        lv2_atom_forge_key(&forge, ids.timeBeatsPerBar);
        lv2_atom_forge_float(&forge, 4.0f);
        lv2_atom_forge_key(&forge, ids.timeBeatsPerMinute);
        lv2_atom_forge_float(&forge, pendingPosition->beatsPerMinute);
        lv2_atom_forge_pop(&forge, &objectFrame);
    }
    lv2_atom_forge_pop(&forge, &sequenceFrame);
    // Each message is sent once; the next block gets an empty sequence again.
    pendingPatches.clear();
    pendingPosition.reset();
}

void PluginRunner::runBlock(const float* inL, const float* inR, float* outL, float* outR)
{
    runFrames(inL, inR, outL, outR, host.config().blockLength);
}

// The steps depend on their order: events have to be read before the next prepareAtomPorts()
// resets the headers, and worker answers belong after run. With bounded blocks the length is
// capped, so 1000 frames at a block length of 512 process just the first 512.
void PluginRunner::runFrames(const float* inL, const float* inR, float* outL, float* outR,
                             std::uint32_t numFrames)
{
    connectAudio(inL, inR, outL, outR, 0);
    prepareAtomPorts();
    const auto& config = host.config();
    lilv_instance_run(instance,
                      config.boundedBlockLength ? std::min(numFrames, config.blockLength) : numFrames);
    readAtomOutputs();
    deliverWorkerResponses();
}

// Adds to the running totals in `sent`, which are not reset here. For a property set several
// times, the last value stays.
void PluginRunner::readAtomOutputs()
{
    for (auto& atom : atomOutputs)
    {
        auto* seq = atom.sequence();
        if (seq->atom.type != ids.atomSequence)
            continue; // nothing written
        LV2_ATOM_SEQUENCE_FOREACH(seq, event)
        {
            ++sent.events;
            // Blank is the older type for the same object layout, so both are accepted.
            if (event->body.type != ids.atomObject && event->body.type != ids.atomBlank)
                continue;
            const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
            if (object->body.otype == ids.stateChanged)
                ++sent.stateChanged;
            if (object->body.otype != ids.patchSet)
                continue;
            ++sent.patchSets;
            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            // The closing 0 ends the list of keys. A key the object lacks leaves its pointer null.
            lv2_atom_object_get(object, ids.patchProperty, &property, ids.patchValue, &value, 0);
            // A Set is counted above in any case, but its value is noted only if the property is a
            // URID and the value a float.
            if (property != nullptr && property->type == ids.atomUrid && value != nullptr &&
                value->type == ids.atomFloat)
                if (const char* uri =
                        host.urids().unmap(reinterpret_cast<const LV2_Atom_URID*>(property)->body))
                    sent.patchSetValues[uri] = reinterpret_cast<const LV2_Atom_Float*>(value)->body;
        }
    }
}

// Returns the CPU seconds this thread spent on the whole signal. Worker jobs run inside the
// plug-in's own call, so they are included. Atom outputs are not read here, so `sent` does not
// change.
double PluginRunner::runTimed(const wrenlow::lv2host::StereoSignal& in,
                              wrenlow::lv2host::StereoSignal& out)
{
    const std::size_t block = host.config().blockLength;
    // Whole blocks only: 1000 frames at a block length of 256 give 3 blocks, and the last 232
    // frames are left untouched.
    const auto numBlocks = std::min(in.size(), out.size()) / block;

    // Re-pointing the audio ports and resetting the atom headers costs a few
    // stores per block; copying audio or reading the clock per block would
    // cost more than that, so the whole loop is timed once.
    timespec start{}, end{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    for (std::size_t b = 0; b < numBlocks; ++b)
    {
        connectAudio(in.left.data(), in.right.data(), out.left.data(), out.right.data(), b * block);
        prepareAtomPorts();
        lilv_instance_run(instance, static_cast<std::uint32_t>(block));
        deliverWorkerResponses();
    }
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);

    // The nanosecond part may be negative and still adds up: from 1.9 s to 2.1 s is 1 second minus
    // 800,000,000 ns, or 0.2 s.
    return static_cast<double>(end.tv_sec - start.tv_sec) +
           1.0e-9 * static_cast<double>(end.tv_nsec - start.tv_nsec);
}

// Falls back to the URI when the plug-in has no name. The text is copied into the result before
// the node frees it.
std::string PluginRunner::name() const
{
    const Node n{lilv_plugin_get_name(plugin)};
    return n ? lilv_node_as_string(n.get()) : lilv_node_as_uri(lilv_plugin_get_uri(plugin));
}

// Does the work at once on the calling thread instead of handing it to another, so results do not
// depend on thread timing. The answers are only stored, and reach the plug-in after its run.
LV2_Worker_Status PluginRunner::scheduleWork(LV2_Worker_Schedule_Handle handle, std::uint32_t size,
                                             const void* data)
{
    auto& self = *static_cast<PluginRunner*>(handle);
    if (self.worker == nullptr || self.worker->work == nullptr)
        return LV2_WORKER_ERR_UNKNOWN;
    return self.worker->work(lilv_instance_get_handle(self.instance), respond, &self, size, data);
}

// Copies the bytes, since the plug-in may reuse its memory as soon as this returns.
LV2_Worker_Status PluginRunner::respond(LV2_Worker_Respond_Handle handle, std::uint32_t size,
                                        const void* data)
{
    auto& self = *static_cast<PluginRunner*>(handle);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    self.responses.emplace_back(bytes, bytes + size);
    return LV2_WORKER_SUCCESS;
}

void PluginRunner::deliverWorkerResponses()
{
    if (worker == nullptr)
        return;
    if (!responses.empty() && worker->work_response != nullptr)
    {
        // Taken out of the member first, because work_response may schedule more work, whose
        // answers are appended to `responses` and would disturb the loop. Those wait for the next
        // delivery.
        auto batch = std::move(responses);
        responses.clear();
        for (const auto& r : batch)
            worker->work_response(lilv_instance_get_handle(instance), static_cast<std::uint32_t>(r.size()),
                                  r.data());
    }
    // Called after every run, with or without answers, and after the last of them, as LV2 lays
    // down.
    if (worker->end_run != nullptr)
        worker->end_run(lilv_instance_get_handle(instance));
}

} // namespace wrenlow::lv2host
