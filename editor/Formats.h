#pragma once

#include <juce_core/juce_core.h>

#include "engine/Instantane.h"

#include <array>

// Numbers as the editor writes them: decimal comma, U+2212 for minus, one
// ordinary space before the unit. The host's texts keep the full stop.

juce::String formaterDecimal(double x, int decimales);
juce::String formaterDecibelsSignes(double x);
juce::String formaterMillisecondes(double ms);
juce::String formaterReduction(float reduction);
juce::String formaterFrequence(double frequence);

// The crossovers the engine really uses for this snapshot, ascending.
std::array<double, 3> coupuresEffectives(const Instantane& instantane, double frequence);

// Value texts of the knobs, from the slider's plain value.
juce::String texteBoutonSeuil(double v);
juce::String texteBoutonRatio(double v);
juce::String texteBoutonAttaque(double v);
juce::String texteBoutonRelache(double v);
juce::String texteBoutonGain(double v);
juce::String texteBoutonSortie(double v);
juce::String texteBoutonMix(double v);

// The minus sign of the editor's texts, U+2212.
juce::String signeMoins();
