#include "parameters/FactoryPresetTable.h"

namespace wrenlow::parameters
{

// clang-format off
const std::array<FactoryPresetRow, 24> factoryPresetTable{{
    //  name                      time    division  fb    spread mod   wet   dry
    {"Clean Repeat",             500.0f, nullptr,   55.0f,   0.0f,  0.0f, 30.0f, 100.0f},
    {"Dotted Eighth",            500.0f, "1/8D",    35.0f,  30.0f,  0.0f, 40.0f, 100.0f},
    {"Eighth Note Sync",         500.0f, "1/8",     40.0f,  15.0f,  0.0f, 35.0f, 100.0f},
    {"Lo-Fi Drift",              600.0f, nullptr,   50.0f,  35.0f, 70.0f, 40.0f,  85.0f},
    {"Long Ambient",             800.0f, nullptr,   65.0f,  40.0f, 35.0f, 45.0f,  80.0f},
    {"Ping Pong Style",          350.0f, nullptr,   50.0f, 100.0f,  5.0f, 45.0f,  90.0f},
    {"Short Slap",                75.0f, nullptr,   15.0f,  20.0f,  0.0f, 35.0f, 100.0f},
    {"Stereo Wide",              400.0f, nullptr,   35.0f, 100.0f, 10.0f, 40.0f, 100.0f},
    {"Subtle Doubler",            31.0f, nullptr,    0.0f,  50.0f, 15.0f, 25.0f, 100.0f},
    {"Swell Pad",               1200.0f, nullptr,   75.0f,  60.0f, 25.0f, 60.0f,  50.0f},
    {"Tape Echo",                400.0f, nullptr,   45.0f,  25.0f, 40.0f, 35.0f, 100.0f},
    {"Triplet Feel",             500.0f, "1/8T",    40.0f,  20.0f,  0.0f, 35.0f, 100.0f},
    {"Quarter Note Echo",        500.0f, "1/4",     35.0f,  10.0f,  0.0f, 30.0f, 100.0f},
    {"Sixteenth Stutter",        500.0f, "1/16",    55.0f,   0.0f,  0.0f, 35.0f, 100.0f},
    {"Dotted Quarter Space",     500.0f, "1/4D",    45.0f,  25.0f,  5.0f, 30.0f, 100.0f},
    {"Sixteenth Triplet Roll",   500.0f, "1/16T",   50.0f,  10.0f,  0.0f, 30.0f, 100.0f},
    {"Quintuplet Scatter",       500.0f, "1/8(5)",  45.0f,  35.0f,  0.0f, 35.0f, 100.0f},
    {"Dub Throw",                500.0f, "1/4D",    82.0f,  20.0f, 10.0f, 45.0f, 100.0f},
    {"Runaway",                  375.0f, nullptr,   92.0f,  30.0f, 15.0f, 50.0f,  90.0f},
    {"Endless Repeats",          500.0f, "1/4",     95.0f,  40.0f,  5.0f, 50.0f, 100.0f},
    {"Haas Widener",               8.0f, nullptr,    0.0f,  80.0f,  0.0f, 35.0f, 100.0f},
    {"Slow Chorus",               18.0f, nullptr,   20.0f,  40.0f, 60.0f, 45.0f, 100.0f},
    {"Resonant Comb",             12.0f, nullptr,   80.0f,   0.0f,  3.0f, 20.0f, 100.0f},
    {"Cathedral Wash",          1900.0f, nullptr,   85.0f, 100.0f, 50.0f, 50.0f,  80.0f},
}};
// clang-format on

} // namespace wrenlow::parameters
