#pragma once

#include "editor/PluginEditor.h"
#include "support/MessagePump.h"
#include "support/ProcessorRig.h"
#include "support/WebViewHelper.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

namespace wrenlow::test
{

using namespace std::chrono_literals;
using Editor = CalvenorDigitalDelayAudioProcessorEditor;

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

    void close() { editor.reset(); }

    juce::WebBrowserComponent& webView() const
    {
        auto* view = dynamic_cast<juce::WebBrowserComponent*>(editor->getChildComponent(0));
        EXPECT_NE(view, nullptr);
        return *view;
    }

    // Runs a script in the page and returns its value (or the error's text).
    struct Evaluation
    {
        std::optional<juce::var> value;
        juce::String error;
    };

    Evaluation evaluate(const juce::String& script, std::chrono::milliseconds timeout = 5s)
    {
        auto result = std::make_shared<std::optional<Evaluation>>();
        webView().evaluateJavascript(script,
                                     [result](juce::WebBrowserComponent::EvaluationResult r)
                                     {
                                         Evaluation e;
                                         if (const auto* value = r.getResult())
                                             e.value = *value;
                                         else if (const auto* error = r.getError())
                                             e.error = error->message.isNotEmpty() ? error->message : "error";
                                         *result = e;
                                     });
        if (!pumpMessagesUntil([&] { return result->has_value(); }, timeout))
            return {std::nullopt, "no answer"};
        return **result;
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

    bool waitForPage()
    {
        return waitFor("document.readyState === 'complete' && typeof window.__JUCE__ === 'object'");
    }

    CalvenorDigitalDelayAudioProcessor& processor() { return audio.processor; }

    ProcessorRig audio;
    std::unique_ptr<Editor> editor;
};

} // namespace wrenlow::test
