#pragma once

// Where the page's controls sit in its fixed 700 × 196 panel at scale 1, for
// tests that drive a window they cannot script: the standalone app and a
// hosted plug-in. Measured from the real page (getBoundingClientRect in the
// editor's web view); editor.PanelLayout.* checks them against it, so a
// change to the page's layout fails there first, with the new values.
namespace wrenlow::test::panel
{

struct Spot
{
    int x;
    int y;
};

struct Box
{
    int x;
    int y;
    int width;
    int height;
};

inline constexpr int width = 700;
inline constexpr int height = 196;

inline constexpr Spot feedbackKnob{225, 101};         // centre of #feedback-knob .knob-visual
inline constexpr Box feedbackValue{214, 135, 22, 16}; // #feedback-value, the read-out under it
inline constexpr Box presetNameBox{352, 11, 80, 20};  // #presetName, which opens the list
inline constexpr Spot presetName{392, 21};            // its centre
inline constexpr Spot saveButton{581, 21};            // centre of #savePreset

// The open list: a header, then one row per preset, in the list's order.
inline constexpr int firstPresetRowY = 70;
inline constexpr int presetRowHeight = 24;
inline constexpr int presetRowX = 472;

inline constexpr Spot presetRow(int index)
{
    return {presetRowX, firstPresetRowY + index * presetRowHeight};
}

} // namespace wrenlow::test::panel
