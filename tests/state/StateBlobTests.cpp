#include "processor/StateFormat.h"
#include "state/StateSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <vector>

using namespace wrenlow;
using namespace wrenlow::test;

namespace
{
// A single space follows the declaration, not a line break, because the saved document is one
// line. Expected texts are made by appending the root element directly.
const std::string xmlHeader = R"(<?xml version="1.0" encoding="UTF-8"?> )";

// Appends one copy per pass, so zero times gives an empty string. The nesting test uses it to
// build matching runs of opening and closing tags.
std::string repeated(const std::string& text, int times)
{
    std::string result;
    for (int i = 0; i < times; ++i)
        result += text;
    return result;
}

// PARAM children for the given plain values, in the given order.
std::string params(const std::vector<std::pair<const char*, const char*>>& values)
{
    // Values go in as they stand, without XML escaping or number formatting, so a caller gives the
    // digits exactly as the blob must carry them.
    std::string text;
    for (const auto& [id, value] : values)
        text += std::string("<PARAM id=\"") + id + "\" value=\"" + value + "\"/>";
    return text;
}

// A state that differs from the defaults in every parameter, so that a
// restore that touches a parameter cannot go unnoticed.
const Snapshot nonDefault{{"bypass", 1.0f},    {"division", 5.0f}, {"dry", 90.0f},
                          {"feedback", 45.0f}, {"mod", 10.0f},     {"spread", 20.0f},
                          {"sync", 1.0f},      {"time", 750.0f},   {"wet", 60.0f}};

// Sets only the parameters listed; the others keep the value they had.
void setAll(Processor& processor, const Snapshot& values)
{
    for (const auto& [id, value] : values)
        setPlain(processor, id.c_str(), value);
}

// The starting point for tests that must show what a restore left alone. Parameters and preset
// name hold values that neither a fresh instance nor the test blobs use together, so both an
// unwanted reset and an unwanted restore show up.
struct Prepared
{
    Prepared()
    {
        setAll(processor, nonDefault);
        processor.presetManager.setCurrentPresetName("Before");
        // Read after the setup steps, so anything they do to the counter is part of the baseline
        // and the tests can expect exactly counter + 1 after one restore.
        counter = processor.presetChangeCounter.load();
    }

    Processor processor;
    int counter = 0;
};
} // namespace

TEST(StateBlob, FreshInstanceWritesTheExactBytes)
{
    Processor processor;
    const auto blob = save(processor);
    const auto* bytes = static_cast<const unsigned char*>(blob.getData());
    ASSERT_GT(blob.getSize(), 9u);

    EXPECT_EQ(bytes[0], 0x56);
    EXPECT_EQ(bytes[1], 0x43);
    EXPECT_EQ(bytes[2], 0x32);
    EXPECT_EQ(bytes[3], 0x21);
    const auto length = juce::uint32(bytes[4]) | juce::uint32(bytes[5]) << 8 | juce::uint32(bytes[6]) << 16 |
                        juce::uint32(bytes[7]) << 24;
    EXPECT_EQ(length, blob.getSize() - 9);
    EXPECT_EQ(bytes[blob.getSize() - 1], 0);

    // Values are the parameters' plain values as JUCE writes doubles. A 30 %
    // default goes through the 0..1 range and back in single precision, which
    // is where 30.00000190734863 comes from. Saved sessions carry these exact
    // digits, so a change here is a change to every saved session.
    const std::string expected = xmlHeader +
                                 R"(<Parameters uiLanguage="en" currentPreset="Default" stateVersion="2">)" +
                                 params({{"bypass", "0.0"},
                                         {"division", "1.0"},
                                         {"dry", "100.0"},
                                         {"feedback", "30.00000190734863"},
                                         {"mod", "0.0"},
                                         {"spread", "0.0"},
                                         {"sync", "0.0"},
                                         {"time", "500.0"},
                                         {"wet", "30.00000190734863"}}) +
                                 "</Parameters>";
    EXPECT_EQ(textOf(blob), expected);

    // Saving is not a restore.
    EXPECT_EQ(processor.presetChangeCounter.load(), 0);
}

// An earlier LV2 build mirrored the host's on/off switch (lv2:enabled) into
// "bypass", and wrote no state version: a session it saved with the plug-in
// switched off holds bypass 1. In the LV2 build that value is the host's
// switch, which the host restores itself; the parameter keeps its value. In
// any other format, and in a state that has a version, it is the user's.
TEST(StateBlob, AnEarlierLv2StatesBypassIsTheHostsOnOffSwitch)
{
    const auto earlier = R"(<Parameters uiLanguage="en" currentPreset="Dub">)" +
                         params({{"bypass", "1.0"}, {"feedback", "70.0"}, {"time", "250.0"}}) +
                         "</Parameters>";
    const auto versioned = R"(<Parameters uiLanguage="en" currentPreset="Dub" stateVersion="2">)" +
                           params({{"bypass", "1.0"}, {"feedback", "70.0"}, {"time", "250.0"}}) +
                           "</Parameters>";
    const struct
    {
        juce::AudioProcessor::WrapperType format;
        std::string text;
        float bypass;
    } cases[] = {
        {juce::AudioProcessor::wrapperType_LV2, earlier, 0.0f},
        {juce::AudioProcessor::wrapperType_LV2, versioned, 1.0f},
        {juce::AudioProcessor::wrapperType_VST3, earlier, 1.0f},
        {juce::AudioProcessor::wrapperType_Standalone, earlier, 1.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::AudioProcessor::getWrapperTypeDescription(c.format));
        SCOPED_TRACE(c.text);
        juce::AudioProcessor::setTypeOfNextNewPlugin(c.format);
        Processor processor;
        juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
        ASSERT_EQ(processor.wrapperType, c.format);

        restore(processor, wrap(xmlHeader + c.text));
        EXPECT_EQ(plain(processor, "bypass"), c.bypass);
        EXPECT_FLOAT_EQ(plain(processor, "feedback"), 70.0f);
        EXPECT_FLOAT_EQ(plain(processor, "time"), 250.0f);
        EXPECT_EQ(processor.presetManager.getCurrentPresetName(), "Dub");
        // Saved again, the state has a version: read again, nothing moves.
        const auto saved = save(processor);
        EXPECT_NE(textOf(saved).find("stateVersion=\"2\""), std::string::npos);
        Processor again;
        restore(again, saved);
        EXPECT_EQ(plain(again, "bypass"), c.bypass);
    }
}

// Every parameter is given a value of its own, along with the language and the preset name, so a
// field dropped by either direction fails the comparison.
TEST(StateBlob, RoundTripsIntoASecondInstance)
{
    Processor source;
    const Snapshot values{{"bypass", 1.0f},    {"division", 7.0f}, {"dry", 55.5f},
                          {"feedback", 62.5f}, {"mod", 12.3f},     {"spread", 40.0f},
                          {"sync", 1.0f},      {"time", 1234.5f},  {"wet", 77.7f}};
    setAll(source, values);
    source.uiLanguage = 2;
    // The name holds an ampersand, quotes and angle brackets, which have to be escaped inside an
    // XML attribute and come back unchanged.
    source.presetManager.setCurrentPresetName("Tape & \"Echo\" <1>");
    const auto blob = save(source);

    Processor target;
    // Starting from 41 shows that a restore adds one to the counter; on a fresh instance, adding
    // one and setting it to 1 would look the same.
    target.presetChangeCounter = 41;
    restore(target, blob);

    const auto restored = snapshot(target);
    // EXPECT_FLOAT_EQ allows a few units in the last place, which leaves room for rounding in
    // fractional values such as 12.3 on their way through the parameter's range.
    for (const auto& [id, value] : values)
        EXPECT_FLOAT_EQ(restored.at(id), value) << id;
    EXPECT_EQ(target.presetManager.getCurrentPresetName(), "Tape & \"Echo\" <1>");
    EXPECT_EQ(target.uiLanguage.load(), 2);
    EXPECT_EQ(target.presetChangeCounter.load(), 42);

    // Nothing is lost or added on the way: the copy saves the same bytes.
    EXPECT_EQ(save(target), blob);
}

// Each case restores one blob over the non-default state. The value of wet tells the outcomes
// apart: 40 comes from the blob, 60 means the old value was kept, and 30 is the parameter's
// default.
TEST(StateBlob, RestoreEdgeCases)
{
    std::vector<std::pair<const char*, const char*>> elements{
        {"bypass", "0.0"},  {"division", "2.0"}, {"dry", "80.0"},   {"feedback", "10.0"}, {"mod", "5.0"},
        {"spread", "15.0"}, {"sync", "0.0"},     {"time", "250.0"}, {"wet", "40.0"}};
    const std::string allNine = params(elements);
    elements.pop_back(); // "wet" is last
    const std::string withoutWet = params(elements);
    const Snapshot fromBlob{{"bypass", 0.0f},    {"division", 2.0f}, {"dry", 80.0f},
                            {"feedback", 10.0f}, {"mod", 5.0f},      {"spread", 15.0f},
                            {"sync", 0.0f},      {"time", 250.0f},   {"wet", 40.0f}};
    // Returns a changed copy, so fromBlob itself stays the same for the other cases.
    auto fromBlobWith = [&](float wet)
    {
        auto values = fromBlob;
        values["wet"] = wet;
        return values;
    };

    // A case with an empty expected snapshot is one whose root is not the parameters element. The
    // preset name is still read from such a root, while the PARAM children are ignored.
    const struct
    {
        const char* what;
        juce::MemoryBlock blob;
        Snapshot expected; // empty: the parameters keep their values
        juce::String name;
    } cases[] = {
        {"every parameter",
         wrap(xmlHeader + R"(<Parameters currentPreset="Blob">)" + allNine + "</Parameters>"), fromBlob,
         "Blob"},
        {"lower-case root still replaces",
         wrap(xmlHeader + R"(<parameters currentPreset="Lower">)" + allNine + "</parameters>"), fromBlob,
         "Lower"},
        {"upper-case root still replaces", wrap("<PARAMETERS>" + allNine + "</PARAMETERS>"), fromBlob,
         "Default"},
        {"missing wet keeps its value",
         wrap(xmlHeader + R"(<Parameters currentPreset="NoWet">)" + withoutWet + "</Parameters>"),
         fromBlobWith(nonDefault.at("wet")), "NoWet"},
        {"wet as nan keeps its value",
         wrap(xmlHeader + "<Parameters>" + withoutWet + R"(<PARAM id="wet" value="nan"/></Parameters>)"),
         fromBlobWith(nonDefault.at("wet")), "Default"},
        {"wet as inf keeps its value",
         wrap(xmlHeader + "<Parameters>" + withoutWet + R"(<PARAM id="wet" value="inf"/></Parameters>)"),
         fromBlobWith(nonDefault.at("wet")), "Default"},
        {"wet as -inf keeps its value",
         wrap(xmlHeader + "<Parameters>" + withoutWet + R"(<PARAM id="wet" value="-inf"/></Parameters>)"),
         fromBlobWith(nonDefault.at("wet")), "Default"},
        // The tree applies every element of a parameter in turn, so the last counts.
        {"wet given twice, the last as nan, keeps its value",
         wrap(xmlHeader + "<Parameters>" + withoutWet +
              R"(<PARAM id="wet" value="45.0"/><PARAM id="wet" value="nan"/></Parameters>)"),
         fromBlobWith(nonDefault.at("wet")), "Default"},
        {"wet without a value takes its default",
         wrap(xmlHeader + "<Parameters>" + withoutWet + R"(<PARAM id="wet"/></Parameters>)"),
         fromBlobWith(30.0f), "Default"},
        {"empty preset name is kept", wrap(R"(<Parameters currentPreset="">)" + allNine + "</Parameters>"),
         fromBlob, ""},
        {"missing preset name means Default", wrap("<Parameters>" + allNine + "</Parameters>"), fromBlob,
         "Default"},
        {"other root: parameters stay, name is read",
         wrap(R"(<Settings currentPreset="Elsewhere">)" + allNine + "</Settings>"),
         {},
         "Elsewhere"},
        {"other root without a name", wrap("<Settings/>"), {}, "Default"},
        // The text is cut at the end of the data, not read past it.
        {"length field longer than the data",
         wrap(R"(<Parameters currentPreset="Long">)" + allNine + "</Parameters>", 100000u), fromBlob, "Long"},
        // Text that is not UTF-8 (here a lead byte without its continuation)
        // is read as Windows-1252, as JUCE reads such a file.
        {"a name that is not UTF-8",
         wrap(xmlHeader + "<Parameters currentPreset=\"caf\xc3\xdd\">" + allNine + "</Parameters>"), fromBlob,
         juce::String(juce::CharPointer_UTF8("caf\xc3\x83\xc3\x9d"))},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new instance for each case, so no parameter, name or tree content carries over from
        // the case before.
        Prepared p;
        restore(p.processor, c.blob);

        EXPECT_EQ(snapshot(p.processor), c.expected.empty() ? nonDefault : c.expected);
        EXPECT_EQ(p.processor.presetManager.getCurrentPresetName(), c.name);
        // The counter moves by one for every case, even where the parameters stay as they were.
        EXPECT_EQ(p.processor.presetChangeCounter.load(), p.counter + 1);
    }
}

TEST(StateBlob, UndecodableBlobsChangeNothingButTheCounter)
{
    const std::string good =
        R"(<Parameters currentPreset="After"><PARAM id="wet" value="1.0"/></Parameters>)";
    auto withMagic = [&](std::initializer_list<unsigned char> magic)
    {
        auto blob = wrap(good);
        std::copy(magic.begin(), magic.end(), static_cast<unsigned char*>(blob.getData()));
        return blob;
    };
    auto prefix = [&](size_t size)
    {
        const auto full = wrap(good);
        return juce::MemoryBlock(full.getData(), size);
    };
    const unsigned char random[] = {0x9f, 0x03, 0xe1, 0x5a};

    const struct
    {
        const char* what;
        juce::MemoryBlock blob;
    } cases[] = {
        {"4 random bytes", juce::MemoryBlock(random, sizeof(random))},
        {"empty", juce::MemoryBlock()},
        {"header only", prefix(8)},
        {"header and one byte", prefix(9)},
        {"wrong magic", withMagic({0x56, 0x43, 0x32, 0x22})},
        {"magic in the wrong byte order", withMagic({0x21, 0x32, 0x43, 0x56})},
        {"length 0", wrap(good, 0u)},
        {"length cuts the text short", wrap(good, 20u)},
        {"malformed XML", wrap(R"(<Parameters currentPreset="After"><PARAM id="wet" value="1.0")")},
        {"not XML at all", wrap("{\"currentPreset\": \"After\"}")},
        // The reader recurses once per level: this deep would overflow the stack.
        {"nested 200 000 levels deep",
         wrap(R"(<Parameters currentPreset="After"><PARAM id="wet" value="1.0"/>)" + repeated("<a>", 200000) +
              repeated("</a>", 200000) + "</Parameters>")},
        // The plug-in never writes a document type; JUCE's reader expanded
        // the entities one declares without end (a host crashed opening it).
        {"an entity that expands into itself",
         wrap(
             R"(<!DOCTYPE a [<!ENTITY x "&_x;">]><Parameters currentPreset="&x;"><PARAM id="wet" value="1.0"/></Parameters>)")},
        {"a harmless document type",
         wrap(
             R"(<!DOCTYPE Parameters><Parameters currentPreset="After"><PARAM id="wet" value="1.0"/></Parameters>)")},
        {"a document type in lower case",
         wrap(
             R"(<!doctype Parameters><Parameters currentPreset="After"><PARAM id="wet" value="1.0"/></Parameters>)")},
        {"a document type after the declaration",
         wrap(xmlHeader + R"(<!DOCTYPE Parameters [<!ENTITY n "After">]><Parameters currentPreset="&n;"/>)")},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Prepared p;
        restore(p.processor, c.blob);
        EXPECT_EQ(snapshot(p.processor), nonDefault);
        EXPECT_EQ(p.processor.presetManager.getCurrentPresetName(), "Before");
        EXPECT_EQ(p.processor.presetChangeCounter.load(), p.counter + 1);
    }

    // A host may hand over no data at all.
    Prepared p;
    p.processor.setStateInformation(nullptr, 0);
    EXPECT_EQ(snapshot(p.processor), nonDefault);
    EXPECT_EQ(p.processor.presetChangeCounter.load(), p.counter + 1);
}

// Language codes are matched exactly: en is 0, fr is 1 and zh-Hans is 2. Another letter case, a
// leading space, an unknown code or an empty string gives 0, while a missing attribute leaves the
// language alone. Where a change is expected, the starting value differs from the result, so a
// restore that did nothing would fail.
TEST(StateBlob, LanguageComesFromTheRestoredTree)
{
    const struct
    {
        const char* attribute; // nullptr: no uiLanguage attribute
        int before;
        int after;
    } cases[] = {
        {"en", 2, 0},      {"fr", 0, 1}, {"zh-Hans", 0, 2}, {"de", 1, 0},    {"FR", 1, 0},
        {"zh-hans", 2, 0}, {"", 1, 0},   {" fr", 1, 0},     {nullptr, 1, 1}, {nullptr, 2, 2},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.attribute == nullptr ? "(absent)" : c.attribute);
        Processor processor;
        processor.uiLanguage = c.before;
        // An empty string and nullptr are different cases: the first writes uiLanguage="", the
        // second leaves the attribute out. The null test also has to come before the
        // concatenation, since a std::string cannot be built from a null pointer.
        const auto attribute =
            c.attribute == nullptr ? std::string() : std::string(" uiLanguage=\"") + c.attribute + "\"";
        restore(processor, wrap(xmlHeader + "<Parameters" + attribute + "/>"));
        EXPECT_EQ(processor.uiLanguage.load(), c.after);
    }
}

// When a blob cannot be decoded, the language is read again from the live tree. A change made to
// uiLanguage since the last save or restore is therefore undone, unless the tree has no language
// yet.
TEST(StateBlob, UndecodableBlobFallsBackToTheLanguageLastSavedOrRestored)
{
    // The framing is valid and only the text fails to parse, so the restore gets as far as the XML
    // reader.
    const auto garbage = wrap("not xml");

    {
        SCOPED_TRACE("never saved: the live tree has no language, so it stays");
        Processor processor;
        processor.uiLanguage = 1;
        restore(processor, garbage);
        EXPECT_EQ(processor.uiLanguage.load(), 1);
    }
    {
        SCOPED_TRACE("saved as en, then changed to fr");
        Processor processor;
        // Called for its side effect: saving records en in the live tree. The later change to 1 is
        // not recorded there, so the failed restore goes back to 0.
        save(processor);
        processor.uiLanguage = 1;
        restore(processor, garbage);
        EXPECT_EQ(processor.uiLanguage.load(), 0);
    }
    {
        SCOPED_TRACE("saved as zh-Hans, then changed to fr");
        Processor processor;
        processor.uiLanguage = 2;
        save(processor);
        processor.uiLanguage = 1;
        // An empty blob takes the same fallback as one with unreadable XML.
        restore(processor, juce::MemoryBlock());
        EXPECT_EQ(processor.uiLanguage.load(), 2);
    }
    {
        SCOPED_TRACE("restored as fr, then changed to zh-Hans");
        Processor processor;
        // A successful restore records its language in the tree as a save does, which is why the
        // failed restore below returns to 1 and not 2.
        restore(processor, wrap(R"(<Parameters uiLanguage="fr"/>)"));
        processor.uiLanguage = 2;
        restore(processor, garbage);
        EXPECT_EQ(processor.uiLanguage.load(), 1);
    }
}

TEST(StateBlob, UnknownAttributesAndChildrenAreWrittenBackOnce)
{
    Processor processor;
    restore(processor,
            wrap(xmlHeader + R"(<Parameters uiLanguage="fr" vendor="x &amp; y" currentPreset="Lead">)"
                             R"(<PARAM id="time" value="250.0"/><Notes text="kept"><Line n="1"/></Notes>)"
                             R"(<PARAM id="wet" value="40.0"/></Parameters>)"));
    processor.presetManager.setCurrentPresetName("Changed");
    processor.uiLanguage = 2;

    const auto text = textOf(save(processor));
    // Properties keep their order; the ones the save writes are updated in place.
    EXPECT_EQ(
        text.rfind(
            xmlHeader +
                R"(<Parameters uiLanguage="zh-Hans" vendor="x &amp; y" currentPreset="Changed" stateVersion="2">)",
            0),
        0u)
        << text;
    EXPECT_EQ(countOf(text, "currentPreset="), 1) << text;
    EXPECT_EQ(countOf(text, "uiLanguage="), 1) << text;
    EXPECT_EQ(countOf(text, R"(<Notes text="kept"><Line n="1"/></Notes>)"), 1) << text;
    EXPECT_EQ(countOf(text, "<PARAM "), 9) << text;
    EXPECT_EQ(countOf(text, " value=\""), 9) << text; // also for the parameters the blob left out

    // A second round trip neither loses nor duplicates anything.
    Processor copy;
    restore(copy, wrap(text));
    EXPECT_EQ(textOf(save(copy)), text);
}

// Duplicates in a blob must not change meaning when it is saved and reopened. In the first case
// the first id counts, so division gets 11 and time gets 1; a save that let the second id win
// would put 11 on time instead.
TEST(StateBlob, AHandEditedBlobSavesWhatWasInForce)
{
    // Restored, saved and reopened, each reads as it was when saved.
    const std::string cases[] = {
        // The same attribute twice: the first counts.
        R"(<Parameters><PARAM id="division" id="time" value="11.0"/><PARAM id="time" value="1.0"/></Parameters>)",
        R"(<Parameters currentPreset="A" currentPreset="B"><PARAM id="wet" value="40.0" value="80.0"/></Parameters>)",
        R"(<Parameters><Notes text="a" text="b"/><PARAM id="mod" value="5.0"/></Parameters>)",
        // The same parameter twice: the last counts.
        R"(<Parameters><PARAM id="feedback" value="20.0"/><PARAM id="feedback" value="70.0"/></Parameters>)",
    };

    for (const auto& xml : cases)
    {
        SCOPED_TRACE(xml);
        Prepared first;
        restore(first.processor, wrap(xmlHeader + xml));
        const auto saved = save(first.processor);

        // A separate instance, so that only the saved bytes connect the two. It starts from values
        // the cases do not restore, which makes a lost parameter visible.
        Prepared reopened;
        restore(reopened.processor, saved);
        EXPECT_EQ(snapshot(reopened.processor), snapshot(first.processor));
        EXPECT_EQ(reopened.processor.presetManager.getCurrentPresetName(),
                  first.processor.presetManager.getCurrentPresetName());
        // Saving what was reopened gives the same text, so the first save has already settled the
        // duplicates.
        EXPECT_EQ(textOf(save(reopened.processor)), textOf(saved));
    }
}

TEST(StateBlob, AProcessingInstructionBeforeTextDoesNotHangTheRestore)
{
    // JUCE's XML reader went round for ever on "<?x?>" followed by text inside
    // an element; a host opening such a project would hang. Restored on a
    // thread of its own, so that a hang fails the test instead of stopping it.
    auto restored = std::async(std::launch::async,
                               []
                               {
                                   Prepared p;
                                   restore(p.processor, wrap(xmlHeader + R"(<Parameters><PARAM id="wet" value="40.0"/>)"
                                                                         R"(<?x y?>text</Parameters>)"));
                                   return snapshot(p.processor).at("wet");
                               });
    if (restored.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
    {
        ADD_FAILURE() << "the restore has not returned after 20 s";
        // Leaving the test normally would not help: the destructor of a future from std::async
        // waits for its thread, which is still stuck. _Exit ends the whole program with status 1
        // at once, so later tests do not run.
        std::_Exit(1);
    }
    // Reached only once the thread has finished. The prepared value was 60, so 40 shows that the
    // blob was applied and not merely rejected in time.
    EXPECT_FLOAT_EQ(restored.get(), 40.0f);
}

// With neither hook set, nothing interprets the custom element, and it passes through the tree
// like other unknown content.
TEST(StateBlob, CustomStateWithoutHooksIsKeptAsIs)
{
    Processor processor;
    const std::string custom = R"(<CustomState data="{&quot;mix&quot;: 0.25}"/>)";
    restore(processor, wrap(xmlHeader + R"(<Parameters currentPreset="P">)" + custom + "</Parameters>"));

    EXPECT_EQ(processor.presetManager.getCurrentPresetName(), "P");

    // The element is searched for as it was written, so the save has to escape the quotes in the
    // same way. The second count leaves out the opening bracket and so catches a further element
    // written with different data.
    const auto text = textOf(save(processor));
    EXPECT_EQ(countOf(text, custom), 1) << text;
    EXPECT_EQ(countOf(text, "CustomState"), 1) << text;
}

TEST(StateBlob, CustomStateHooksWriteAndReadTheData)
{
    // The raw pointer has no owner until the var below takes it; from then on the reference count
    // frees it.
    auto* object = new juce::DynamicObject();
    object->setProperty("mix", 0.25);
    object->setProperty("label", "a \"quoted\" <b>");
    object->setProperty("tags", juce::Array<juce::var>{"x", 2});
    const juce::var value(object);

    Processor source;
    // The getter holds a reference to value, which is declared before source and therefore
    // outlives it.
    source.presetManager.customStateGetter = [&] { return value; };
    const auto blob = save(source);
    const auto text = textOf(blob);

    // Still one line: the JSON's line breaks are escaped inside the attribute.
    EXPECT_EQ(text.find('\n'), std::string::npos);
    const auto xml = juce::parseXML(juce::String(text));
    ASSERT_NE(xml, nullptr);
    // The custom element is expected after the parameter elements, as the last child of the root.
    const auto* last = xml->getChildElement(xml->getNumChildElements() - 1);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->getTagName(), "CustomState");
    EXPECT_EQ(last->getStringAttribute("data"), juce::JSON::toString(value, false));
    // Confirms that the JSON really contains line breaks once parsed. Without them, the one-line
    // check above would pass even if nothing were escaped.
    EXPECT_TRUE(last->getStringAttribute("data").containsChar('\n'));
    EXPECT_EQ(countOf(text, "<CustomState"), 1);

    Processor target;
    std::vector<juce::var> received;
    target.presetManager.customStateSetter = [&](const juce::var& v) { received.push_back(v); };
    restore(target, blob);
    ASSERT_EQ(received.size(), 1u);
    // Compared as JSON text, because two vars holding objects are equal only when they point to
    // the same object, and the restored one is newly parsed.
    EXPECT_EQ(juce::JSON::toString(received.front()), juce::JSON::toString(value));
}

// With both hooks, the state survives any number of save/restore rounds: a
// restored element is replaced by the fresh value, never kept beside it, and
// any JSON value (not only objects and arrays) comes back.
TEST(StateBlob, CustomStateSurvivesRepeatedRoundTrips)
{
    for (const auto& value :
         {juce::var(2), juce::var("text"), juce::var(true), juce::JSON::parse("{\"a\": [1, 2]}")})
    {
        SCOPED_TRACE(juce::JSON::toString(value).toStdString());
        // Both hooks work on this one variable: the getter supplies it to a save and the setter
        // replaces it on a restore.
        juce::var held = value;
        Processor processor;
        processor.presetManager.customStateGetter = [&] { return held; };
        processor.presetManager.customStateSetter = [&](const juce::var& v) { held = v; };

        // From the second round on, the save starts from a tree that has already been restored
        // with a custom element, which is where a duplicate would appear.
        for (int round = 0; round < 3; ++round)
        {
            const auto blob = save(processor);
            EXPECT_EQ(countOf(textOf(blob), "<CustomState"), 1);
            // Cleared between save and restore, so the value checked below can only have come from
            // the blob through the setter.
            held = juce::var();
            restore(processor, blob);
            EXPECT_EQ(juce::JSON::toString(held), juce::JSON::toString(value)) << "round " << round;
        }
    }
}

// A void value means there is nothing to save, so even an empty CustomState element is left out.
TEST(StateBlob, CustomStateGetterReturningVoidWritesNothing)
{
    Processor processor;
    processor.presetManager.customStateGetter = [] { return juce::var(); };
    EXPECT_EQ(countOf(textOf(save(processor)), "CustomState"), 0);
}

// Only the first element with a matching tag counts, in any letter case and under any of the roots
// tried here. If its data is empty or missing, the setter is not called, even when a later element
// has data.
TEST(StateBlob, CustomStateSetterSeesTheFirstNonEmptyMatch)
{
    const struct
    {
        const char* what;
        std::string xml;
        const char* expected; // the value the setter receives, as one-line JSON; nullptr: not called
    } cases[] = {
        {"exact tag", R"(<Parameters><CustomState data="{&quot;x&quot;: 1}"/></Parameters>)", R"({"x": 1})"},
        {"tag in another case", R"(<Parameters><customstate data="[1, 2]"/></Parameters>)", "[1, 2]"},
        {"first of two", R"(<Parameters><CustomState data="[1]"/><CustomState data="[2]"/></Parameters>)",
         "[1]"},
        {"under another root", R"(<Other><CustomState data="{&quot;s&quot;: true}"/></Other>)",
         R"({"s": true})"},
        {"empty data", R"(<Parameters><CustomState data=""/></Parameters>)", nullptr},
        {"no data attribute", R"(<Parameters><CustomState/></Parameters>)", nullptr},
        {"first is empty, second is not looked at",
         R"(<Parameters><CustomState/><CustomState data="[2]"/></Parameters>)", nullptr},
        {"no element", R"(<Parameters/>)", nullptr},
        {"undecodable blob", R"(<Parameters><CustomState data="[1]"/>)", nullptr},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Processor processor;
        // Collects every call, so the checks can tell no call from one call and would notice a
        // second.
        std::vector<juce::var> received;
        processor.presetManager.customStateSetter = [&](const juce::var& v) { received.push_back(v); };
        restore(processor, wrap(c.xml));
        if (c.expected == nullptr)
        {
            EXPECT_TRUE(received.empty());
        }
        else
        {
            ASSERT_EQ(received.size(), 1u);
            // The one-line form of the JSON keeps the expected strings short and free of line
            // breaks; the escaped quotes in the XML have become plain ones by this point.
            EXPECT_EQ(juce::JSON::toString(received.front(), true), c.expected);
        }
    }
}

// The reader under the state (JUCE's): entities that expand into themselves
// or grow past a megabyte are errors (before the limits, the first ran out
// of stack); a plain one still reads.
TEST(XmlReader, EntitiesExpandWithinLimits)
{
    const std::string kilobyte(1000, 'x');
    const struct
    {
        const char* what;
        std::string text;
    } refused[] = {
        {"into itself", R"(<!DOCTYPE a [<!ENTITY x "&_x;">]><a b="&x;"/>)"},
        {"into itself four times over", R"(<!DOCTYPE a [<!ENTITY x "&_x;&_x;&_x;&_x;">]><a b="&x;"/>)"},
        {"in text, into itself", R"(<!DOCTYPE a [<!ENTITY x "&_x;">]><a>&x;</a>)"},
        {"a kilobyte 2000 times over",
         R"(<!DOCTYPE a [<!ENTITY k ")" + kilobyte + R"(">]><a b=")" + repeated("&k;", 2000) + R"("/>)"},
    };
    for (const auto& c : refused)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(juce::parseXML(juce::String(c.text)), nullptr);
    }

    // Text that ends inside a character reference is an error, read no
    // further than its end (AddressSanitizer sees a step beyond it).
    for (const char* cut : {"<a>&#x", "<a>&#x4", "<a b=\"&#x", "<a>&#1"})
    {
        SCOPED_TRACE(cut);
        EXPECT_EQ(juce::parseXML(juce::String(cut)), nullptr);
    }

    const auto plain = juce::parseXML(juce::String(R"(<!DOCTYPE a [<!ENTITY n "name">]><a b="&n;"/>)"));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->getStringAttribute("b"), "name");
    const auto large = juce::parseXML(
        juce::String(R"(<!DOCTYPE a [<!ENTITY k ")" + kilobyte + R"(">]><a b=")" + repeated("&k;", 500) + R"("/>)"));
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(large->getStringAttribute("b").length(), 500000);
}
