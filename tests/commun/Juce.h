#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

// The framework is initialised once by the test programs' main, before any
// test, and shut down after the last one while every static still lives.
// Tests call this to state that they need it.
inline void initialiserJuce()
{
    jassert(juce::MessageManager::getInstanceWithoutCreating() != nullptr);
}

// Base for fixtures whose members need the framework.
struct AvecJuce
{
    AvecJuce() { initialiserJuce(); }
};
