#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>

// A layer drawn at physical resolution, with the area's origin at (0, 0).
juce::Image nouveauCalque(int pw, int ph, bool opaque, std::unique_ptr<juce::Graphics>& g);

// Blits the part of a layer made at physical scale s that lies in a rectangle
// of the component, pixel for pixel. Only that part is handed to the
// renderer: it sizes its work by the image it is given, not by the clip.
void poserCalque(juce::Graphics& g, const juce::Image& calque, float s, juce::Rectangle<int> zone);
