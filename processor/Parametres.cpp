/*
 * Builds the parameter layout of the four-band processor (three crossovers, phase mode, output,
 * mix, delta, then seven controls per band), supplies the text hosts show for each value, and adds
 * small numeric helpers: step rounding, lock-free add and raise on atomics, and a floored decibel
 * conversion.
 */
#include "processor/Parametres.h"

#include <cmath>

namespace
{
constexpr double attaquesParDefaut[4] = { 25.0, 15.0, 8.0, 4.0 };
constexpr double relachesParDefaut[4] = { 250.0, 180.0, 120.0, 80.0 };
constexpr double coupuresParDefaut[3] = { 120.0, 800.0, 5000.0 };

// Skew that puts the normalised value 0.5 on the given centre; the logarithms
// are taken in single precision so the ranges stay exactly as hosts saw them.
float inclinaisonPourCentre(float debut, float fin, float centre)
{
    // The range maps x to ((x − debut)/(fin − debut))^skew, so making that 0.5 at the centre gives
    // this skew; for 1…20 centred on 4, log(0.5)/log(3/19) ≈ 0.375.
    return std::log(0.5f) / std::log((centre - debut) / (fin - debut));
}

juce::NormalisableRange<float> plage(float debut, float fin, float pas, float centre)
{
    juce::NormalisableRange<float> p(debut, fin, pas);
    p.skew = inclinaisonPourCentre(debut, fin, centre);
    return p;
}

juce::ParameterID idParametre(const juce::String& id)
{
    return juce::ParameterID(id, 1);
}

juce::AudioParameterFloatAttributes attributs(const juce::String& label,
                                              juce::String (*texte)(float, int))
{
    return juce::AudioParameterFloatAttributes()
        .withLabel(label)
        .withStringFromValueFunction(texte);
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout creerParametres()
{
    const auto decibels = attributs("dB", texteDecibels);
    const auto hertz = attributs("Hz", texteHertz);
    const auto millisecondes = attributs("ms", texteMillisecondes);
    const auto ratio = attributs({}, texteRatio);
    const auto pourcent = attributs("%", textePourcent);

    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    // 480000 is 30 × 16000, so the knob's midpoint lands on the geometric mean, about 693 Hz,
    // giving the crossovers an even feel per octave.
    const auto plageCoupure = plage(30.0f, 16000.0f, 1.0f, std::sqrt(480000.0f));
    // IDs coupe1 to coupe3, defaulting to 120, 800 and 5000 Hz, lowest first.
    for (int i = 0; i < 3; ++i)
        layout.add(std::make_unique<juce::AudioParameterFloat>(
            idParametre("coupe" + juce::String(i + 1)), "Crossover " + juce::String(i + 1),
            plageCoupure, (float) coupuresParDefaut[i], hertz));

    // Choice index 0, Zero Latency, is the default.
    layout.add(std::make_unique<juce::AudioParameterChoice>(
        idParametre("phase"), "Phase", juce::StringArray { "Zero Latency", "Linear Phase" }, 0));
    layout.add(std::make_unique<juce::AudioParameterFloat>(
        idParametre("sortie"), "Output", juce::NormalisableRange<float>(-12.0f, 12.0f, 0.1f), 0.0f, decibels));
    layout.add(std::make_unique<juce::AudioParameterFloat>(
        idParametre("mix"), "Mix", juce::NormalisableRange<float>(0.0f, 100.0f, 1.0f), 100.0f, pourcent));
    layout.add(std::make_unique<juce::AudioParameterBool>(idParametre("delta"), "Delta", false));

    const auto plageRatio = plage(1.0f, 20.0f, 0.01f, 4.0f);
    const auto plageAttaque = plage(0.1f, 300.0f, 0.1f, 10.0f);
    const auto plageRelache = plage(10.0f, 3000.0f, 1.0f, 200.0f);
    const juce::NormalisableRange<float> plageSeuil(-60.0f, 0.0f, 0.1f);
    const juce::NormalisableRange<float> plageGain(-12.0f, 12.0f, 0.1f);

    // IDs end in 1 to 4 and names begin with nomsBandes, lowest band first; the per-band arrays
    // above give attack and release their defaults.
    for (int b = 0; b < 4; ++b)
    {
        const juce::String n(b + 1);
        const juce::String prefixe = juce::String(nomsBandes[b]) + " ";
        layout.add(std::make_unique<juce::AudioParameterFloat>(
            idParametre("seuil" + n), prefixe + "Threshold", plageSeuil, 0.0f, decibels));
        layout.add(std::make_unique<juce::AudioParameterFloat>(
            idParametre("ratio" + n), prefixe + "Ratio", plageRatio, 2.0f, ratio));
        layout.add(std::make_unique<juce::AudioParameterFloat>(
            idParametre("attaque" + n), prefixe + "Attack", plageAttaque, (float) attaquesParDefaut[b], millisecondes));
        layout.add(std::make_unique<juce::AudioParameterFloat>(
            idParametre("relache" + n), prefixe + "Release", plageRelache, (float) relachesParDefaut[b], millisecondes));
        layout.add(std::make_unique<juce::AudioParameterFloat>(
            idParametre("gain" + n), prefixe + "Gain", plageGain, 0.0f, decibels));
        layout.add(std::make_unique<juce::AudioParameterBool>(idParametre("solo" + n), prefixe + "Solo", false));
        layout.add(std::make_unique<juce::AudioParameterBool>(idParametre("bypass" + n), prefixe + "Bypass", false));
    }
    return layout;
}

juce::String texteDecibels(float x, int)
{
    // Values up to 0.04 get no sign, so a value such as 0.03, shown as "0.0", never reads "+0.0".
    return (x > 0.04f ? "+" : "") + juce::String(x, 1);
}

juce::String texteHertz(float x, int)
{
    return juce::String(juce::roundToInt(x));
}

juce::String texteMillisecondes(float x, int)
{
    // Below 9.95 one decimal is kept ("9.9"); from there the value would show as "10.0", so it
    // switches to whole milliseconds.
    return x < 9.95f ? juce::String(x, 1) : juce::String(juce::roundToInt(x));
}

juce::String texteRatio(float x, int)
{
    // The same 9.95 cut as for milliseconds: below it ratios show one decimal, as "4.0:1".
    return (x < 9.95f ? juce::String(x, 1) : juce::String(x, 0)) + ":1";
}

juce::String textePourcent(float x, int)
{
    return juce::String(juce::roundToInt(x));
}

float arrondirAuPas(float valeur, double pasParUnite)
{
    // Worked in double: 0.123 with 10 steps per unit gives round(1.23) = 1, so 0.1.
    return (float) (std::round((double) valeur * pasParUnite) / pasParUnite);
}

void ajouterAtomique(std::atomic<double>& cible, double x)
{
    double lu = cible.load();
    // On failure compare_exchange_weak reloads lu with the current value, so the sum is retried on
    // fresh data, spurious failures included.
    while (! cible.compare_exchange_weak(lu, lu + x))
    {
    }
}

void maxAtomique(std::atomic<float>& cible, float x)
{
    float lu = cible.load();
    // Stops once the stored value is at least x; each failed exchange refreshes lu before the test
    // is made again.
    while (x > lu && ! cible.compare_exchange_weak(lu, x))
    {
    }
}

float versDecibels(float x)
{
    // The negated comparison also sends NaN to the floor, which a plain x <= 0 would let through.
    if (! (x > 0.0f))
        return -150.0f;
    const float db = 20.0f * std::log10(x);
    // Tiny positive inputs are clamped too: 1e-9 gives −180 dB, returned as −150.
    return db < -150.0f ? -150.0f : db;
}
