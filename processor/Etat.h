#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// The plug-in's saved state: the parameter tree's XML, framed the way the
// framework frames binary XML ("VC2!", little-endian length, UTF-8, one zero).
juce::MemoryBlock ecrireEtat(const juce::XmlElement& xml);

// Returns the XML of a state block whose root is the state type (any case),
// or nothing when the block fails any check.
std::unique_ptr<juce::XmlElement> lireEtat(const void* donnees, int taille, const juce::String& typeEtat);
