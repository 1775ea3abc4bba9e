#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

// Band names as the host and the leader of the instance network see them,
// lowest band first.
inline constexpr const char* nomsBandes[4] = { "Low", "Low Mid", "High Mid", "High" };

juce::AudioProcessorValueTreeState::ParameterLayout creerParametres();

juce::String texteDecibels(float valeur, int longueurMax);
juce::String texteHertz(float valeur, int longueurMax);
juce::String texteMillisecondes(float valeur, int longueurMax);
juce::String texteRatio(float valeur, int longueurMax);
juce::String textePourcent(float valeur, int longueurMax);

// Rounds to a step of 1/pasParUnite, halves away from zero.
float arrondirAuPas(float valeur, double pasParUnite);

// Lock-free accumulation and raise, safe to call from the audio thread while
// another thread takes the value with an exchange.
void ajouterAtomique(std::atomic<double>& cible, double x);
void maxAtomique(std::atomic<float>& cible, float x);

// 20·log10 with a floor of −150 dB; 0, negative and NaN give the floor.
float versDecibels(float lineaire);
