/*
 * Turns values into the editor's display texts. Two private helpers either round to a whole number
 * or print a fixed count of decimals with the full stop swapped for a comma, and the public
 * formatters choose between them by size, adding U+2212 for negatives and a unit.
 * coupuresEffectives copies the snapshot's three crossovers and lets normaliserCoupures adjust
 * them for the given sample rate. The knob texts only route each parameter to one of these
 * formatters.
 */
#include "editor/Formats.h"

#include "engine/Regles.h"

#include <cmath>

namespace
{

juce::String avecVirgule(double x, int decimales)
{
    return juce::String(x, decimales).replaceCharacter('.', ',');
}

juce::String entierArrondi(double x)
{
    return juce::String(juce::roundToInt(x));
}

} // namespace

juce::String signeMoins()
{
    return juce::String::charToString(static_cast<juce::juce_wchar>(0x2212));
}

juce::String formaterDecimal(double x, int decimales)
{
    if (decimales <= 0)
        return entierArrondi(x);
    return avecVirgule(x, decimales);
}

juce::String formaterDecibelsSignes(double x)
{
    // The sign is chosen from the value rounded to a tenth, so small negatives print unsigned:
    // −0.04 rounds to −0.0, which is not below zero, and prints "0,0"; 2.96 rounds to 3.0 and
    // prints "+3,0".
    const double r = std::round(x * 10.0) / 10.0;
    const juce::String chiffres = avecVirgule(std::abs(r), 1);
    if (r > 0.0)
        return "+" + chiffres;
    if (r < 0.0)
        return signeMoins() + chiffres;
    return chiffres;
}

juce::String formaterMillisecondes(double ms)
{
    // From 9.95 ms one decimal would show "10,0", so whole numbers take over there: 9.94 gives
    // "9,9 ms", 9.95 gives "10 ms".
    if (ms < 9.95)
        return avecVirgule(ms, 1) + " ms";
    return entierArrondi(ms) + " ms";
}

juce::String formaterReduction(float reduction)
{
    // Reductions up to 0.05 dB show as an unsigned "0,0 dB"; above that, as a loss with the minus
    // sign.
    if (reduction > 0.05f)
        return signeMoins() + juce::String(reduction, 1).replaceCharacter('.', ',') + " dB";
    return "0,0 dB";
}

juce::String formaterFrequence(double frequence)
{
    // 9950 Hz and up shows whole kilohertz (9950 gives "10 kHz") so "10,0 kHz" never appears; from
    // 1000 Hz one decimal, 2500 giving "2,5 kHz".
    if (frequence >= 9950.0)
        return entierArrondi(frequence / 1000.0) + " kHz";
    if (frequence >= 1000.0)
        return avecVirgule(frequence / 1000.0, 1) + " kHz";
    return entierArrondi(frequence) + " Hz";
}

std::array<double, 3> coupuresEffectives(const Instantane& instantane, double frequence)
{
    double c[3] = { instantane.coupures[0], instantane.coupures[1], instantane.coupures[2] };
    normaliserCoupures(c, frequence);
    return { c[0], c[1], c[2] };
}

juce::String texteBoutonSeuil(double v) { return formaterDecibelsSignes(v) + " dB"; }

juce::String texteBoutonRatio(double v)
{
    // The same 9.95 boundary as the milliseconds: 4.0 gives "4,0:1", 10 gives "10:1".
    return formaterDecimal(v, v < 9.95 ? 1 : 0) + ":1";
}

juce::String texteBoutonAttaque(double v) { return formaterMillisecondes(v); }
juce::String texteBoutonRelache(double v) { return formaterMillisecondes(v); }
juce::String texteBoutonGain(double v) { return formaterDecibelsSignes(v) + " dB"; }
juce::String texteBoutonSortie(double v) { return formaterDecibelsSignes(v) + " dB"; }
juce::String texteBoutonMix(double v) { return entierArrondi(v) + " %"; }
