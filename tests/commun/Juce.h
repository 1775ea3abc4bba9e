#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

// One framework initialisation per test process, made on first use and kept
// until the process ends.
inline void initialiserJuce()
{
    static juce::ScopedJuceInitialiser_GUI initialiseur;
}

// Base for fixtures whose members need the framework: listed first among the
// bases, it initialises before any member is built.
struct AvecJuce
{
    AvecJuce() { initialiserJuce(); }
};
