#pragma once

#include <juce_core/juce_core.h>

#include <array>

// Texts of the window's own lines, kept apart from the drawing so that they
// can be checked without a window.

// The latency in ms the status line shows: 85.3 when the rate is unknown.
double latenceEnMillisecondes(int latence, double frequence);

// The whole status line when the Auto has nothing to say.
juce::String texteLigneStatut(int latence, double frequence, bool relie);

// Its right part when the Auto's status takes the rest of the line.
juce::String texteDroiteStatut(int latence, double frequence, bool relie);

// The selected band's line under the knobs: its name (two spaces after it,
// drawn in the band's colour) and the detail that follows.
struct LigneBande
{
    juce::String nom;
    juce::String detail;
};

LigneBande texteLigneBande(int bande, const std::array<double, 3>& coupures);
