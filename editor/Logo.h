#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

// The logo's paths, parsed once from their SVG path data. Units: the mark spans
// x 4.5..95.5 and y 6..90 (y downward); the wordmark sits on its baseline at
// y 0 and spans x 50..4360, y −816..16.
struct CheminsLogo
{
    juce::Path barres;
    std::array<juce::Path, 4> capuchons;
    juce::Path marque;
};

const CheminsLogo& cheminsLogo();

// Pixels per unit of the mark at a given logo size.
float echelleSymbole(float taille);
// Width in pixels of the whole logo (mark, gap and wordmark).
float largeurLogo(float taille);

// Draws the mark with its path data mapped through `transformation`.
void dessinerSymbole(juce::Graphics& g, const juce::AffineTransform& transformation, float opacite,
                     bool surFondClair);

// Draws mark and wordmark. `origine` is where the mark's left edge meets the
// logo's centre line; `taille` its nominal height. Returns the area covered.
juce::Rectangle<float> dessinerLogo(juce::Graphics& g, juce::Point<float> origine, float taille, juce::Colour couleur,
                                    float opacite, bool surFondClair);
