#pragma once

// The one form in which the parameters reach the engine and the editor: every
// setting rounded to the step the user can see. A default-constructed value is
// the plug-in's default settings.

#include <cstdint>

struct ReglageBande
{
    float seuil = 0.0f;     // dB
    float ratio = 2.0f;     // x:1
    float attaque = 25.0f;  // ms
    float relache = 250.0f; // ms
    float gain = 0.0f;      // dB
    bool solo = false;
    bool bypass = false;
};

struct Instantane
{
    float coupures[3] = { 120.0f, 800.0f, 5000.0f };
    ReglageBande bandes[4] = {
        { 0.0f, 2.0f, 25.0f, 250.0f, 0.0f, false, false },
        { 0.0f, 2.0f, 15.0f, 180.0f, 0.0f, false, false },
        { 0.0f, 2.0f, 8.0f, 120.0f, 0.0f, false, false },
        { 0.0f, 2.0f, 4.0f, 80.0f, 0.0f, false, false },
    };
    std::int32_t phase = 0; // 0 "Zero Latency", 1 "Linear Phase"
    float sortie = 0.0f;    // dB
    float mix = 100.0f;     // %
    bool delta = false;
};

inline const Instantane reglagesParDefaut {};
