#pragma once

#include "editor/PluginEditor.h"
#include "support/MessagePump.h"
#include "support/ProcessorRig.h"
#include "support/WebViewHelper.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace wrenlow::test
{

using namespace std::chrono_literals;
using Editor = editor::CalvenorDigitalDelayAudioProcessorEditor;

inline juce::ModalComponentManager& modals()
{
    return *juce::ModalComponentManager::getInstance();
}

// The first descendant of that type which matches, depth first (a dialog's
// buttons and fields).
template <typename Type>
Type* findChild(
    juce::Component& parent, const std::function<bool(Type&)>& matches = [](Type&) { return true; })
{
    for (auto* child : parent.getChildren())
    {
        if (auto* found = dynamic_cast<Type*>(child); found != nullptr && matches(*found))
            return found;
        if (auto* found = findChild<Type>(*child, matches))
            return found;
    }
    return nullptr;
}

// A processor with an editor the way a host opens one: created by the
// processor, then put in a window on the (virtual) screen.
class EditorRig
{
public:
    EditorRig()
    {
        startWebViewHelperFromThisProgram();
        open();
    }

    ~EditorRig() { close(); }

    void open()
    {
        editor.reset(dynamic_cast<Editor*>(processor().createEditor()));
        EXPECT_NE(editor, nullptr);
    }

    // Shows the editor in its own top-level window at a known place.
    void show(int x = 0, int y = 0)
    {
        editor->setTopLeftPosition(x, y);
        editor->setVisible(true);
        editor->addToDesktop(0);
    }

    // As a host's wrapper closes it: the processor is told first.
    void close()
    {
        if (editor != nullptr)
            processor().editorBeingDeleted(editor.get());
        editor.reset();
    }

    juce::WebBrowserComponent& webView() const
    {
        auto* view = dynamic_cast<juce::WebBrowserComponent*>(editor->getChildComponent(0));
        EXPECT_NE(view, nullptr);
        return *view;
    }

    // Runs a script in the page and returns its value (or the error's text).
    //
    // JUCE's Linux bridge hands answers to the waiting callbacks in arrival
    // order (unpatched, it also answered scripts sent without a callback, so
    // a callback could get another script's answer). Each script therefore
    // runs once under an id, keeps its outcome in the page, and is asked
    // again until the answer carries its id.
    struct Evaluation
    {
        std::optional<juce::var> value;
        juce::String error;
    };

    Evaluation evaluate(const juce::String& script, std::chrono::milliseconds timeout = 5s)
    {
        const auto id = juce::String(++evaluations);
        const auto wrapped =
            "(() => { const done = (window.__evaluations = window.__evaluations || {}); if (!(" + id +
            " in done)) { try { done[" + id + "] = { value: JSON.stringify((0, eval)(" +
            juce::JSON::toString(script) + ")) }; } catch (e) { done[" + id +
            "] = { error: String(e) }; } } return JSON.stringify({ id: " + id + ", ...done[" + id +
            "] }); })()";

        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline)
        {
            auto answer = std::make_shared<std::optional<juce::var>>();
            webView().evaluateJavascript(wrapped,
                                         [answer](juce::WebBrowserComponent::EvaluationResult r)
                                         {
                                             const auto* value = r.getResult();
                                             *answer = value != nullptr
                                                           ? juce::JSON::fromString(value->toString())
                                                           : juce::var();
                                         });
            if (!pumpMessagesUntil([&] { return answer->has_value(); }, timeout))
                break;

            const auto& outcome = **answer;
            if (outcome.getProperty("id", {}).toString() != id)
                continue;
            if (outcome.hasProperty("error"))
                return {std::nullopt, outcome["error"].toString()};
            const auto value = outcome.getProperty("value", {});
            return {value.isVoid() ? juce::var() : juce::JSON::fromString(value.toString()), {}};
        }
        return {std::nullopt, "no answer"};
    }

    // The script's value; not getting one fails the test.
    juce::var valueOf(const juce::String& script)
    {
        const auto e = evaluate(script);
        EXPECT_TRUE(e.value.has_value()) << script << ": " << e.error;
        return e.value.value_or(juce::var());
    }

    // Starts a promise in the page and waits for what it settles to (a
    // rejection comes back as the text "error: …").
    juce::var awaitInPage(const juce::String& promise, std::chrono::milliseconds timeout = 10s)
    {
        const auto settled = "window.__settled[" + juce::String(++promises) + "]";
        valueOf("window.__settled = window.__settled || {}; Promise.resolve().then(() => " + promise +
                ").then((v) => { " + settled + " = JSON.stringify(v); }, (e) => { " + settled +
                " = JSON.stringify('error: ' + e); }); true");
        EXPECT_TRUE(waitFor(settled + " !== undefined", timeout)) << promise;
        return juce::JSON::fromString(valueOf(settled).toString());
    }

    // Waits until the script's value is true (each try is one evaluation).
    bool waitFor(const juce::String& condition, std::chrono::milliseconds timeout = 20s)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline)
        {
            const auto e = evaluate("(" + condition + ") ? true : false");
            if (e.value && static_cast<bool>(*e.value))
                return true;
            pumpMessagesFor(20ms);
        }
        return false;
    }

    // The web view starts on a blank document; wait for ours to have loaded.
    bool waitForPage()
    {
        return waitFor("location.href === '" + juce::WebBrowserComponent::getResourceProviderRoot() +
                       "' && document.readyState === 'complete' && typeof window.__JUCE__ === 'object'");
    }

    CalvenorDigitalDelayAudioProcessor& processor() { return audio.processor; }

    ProcessorRig audio{2, 48000.0, 512, &wrenlow::editor::createEditor};
    std::unique_ptr<Editor> editor;

private:
    int evaluations = 0;
    int promises = 0;
};

} // namespace wrenlow::test
