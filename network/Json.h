#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

// The instance network's messages: one-line JSON objects whose keys keep the
// order they were given in, carried in frames of a fixed header and a payload.
namespace ostrale::reseau
{

// First word of every frame header, little-endian on the wire (52 54 53 4F).
constexpr std::uint32_t magieTrame = 0x4F535452u;
// The largest payload a reader accepts; the real messages are a few KB.
constexpr int tailleMaxCharge = 1 << 20;
// Deeper JSON is refused before it is parsed: the framework's parser recurses.
constexpr int profondeurMaxJson = 64;

// A new object whose properties come in the order given; a key given twice
// keeps its first place and takes the later value.
juce::var objetJson(std::initializer_list<std::pair<const char*, juce::var>> paires);
juce::var objetJson(const std::vector<std::pair<juce::String, juce::var>>& paires);

// The message's one-line text: ", " and ": " separators, raw UTF-8 strings,
// doubles with at most 15 decimals, non-finite numbers as null.
juce::String texteJson(const juce::var& valeur);

// The message's text as UTF-8 bytes, without terminating zero.
juce::MemoryBlock encoderMessage(const juce::var& message);

// Bytes up to the first zero, parsed as JSON: an object or an array, with
// whatever follows it ignored; anything else, or nesting deeper than
// profondeurMaxJson, gives a void var.
juce::var decoderMessage(const juce::MemoryBlock& charge);
juce::var decoderTexte(const char* octets, size_t taille);

// A message's "type" as text: empty when it is not an object or has none.
juce::String typeMessage(const juce::var& message);

// True for an object that is not an array (the framework says "object" for
// both).
bool estObjet(const juce::var& v);

// The first of the six ports the member tries: OSTRALE_PORT_ESSAI when it
// reads as a number from 1025 to 65530, otherwise 47860. Read once per process.
int portDeBase();
int lirePortDeBase(const char* texte);

} // namespace ostrale::reseau
