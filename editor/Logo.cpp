/*
 * Builds the logo's paths once from SVG path data and draws them. The mark is nine gradient-filled
 * capsules with four coloured caps over them, and the wordmark comes from an embedded resource.
 * cheminsLogo parses everything on its first call into a function-local static that later calls
 * reuse. dessinerLogo scales the mark and the wordmark from one size, places the wordmark to the
 * mark's right, and returns the bounds they cover.
 */
#include "editor/Logo.h"

#include "RessourcesQuorel.h"

#include <algorithm>

namespace
{

// Nine capsules 7 units wide, 10.5 apart, from their top t down to y 90.
juce::String donneesBarres()
{
    static const float hauts[9] = { 43.5f, 31.5f, 29.5f, 27.5f, 33.5f, 37.5f, 33.5f, 43.5f, 39.5f };
    juce::String d;
    for (int k = 0; k < 9; ++k)
    {
        // Capsule k spans x = 4.5 + 10.5k to that plus 7; for k = 2 that is 25.5..32.5, with its
        // top at 29.5. The radius-3.5 arcs round the top and the bottom, and the sides stop at
        // 86.5 so the bottom arc reaches 90.
        const juce::String x(4.5f + 10.5f * (float) k), x7(4.5f + 10.5f * (float) k + 7.0f), t(hauts[k]);
        d << "M" << x << " " << t << " A3.5 3.5 0 0 1 " << x7 << " " << t << " L" << x7 << " 86.5"
          << " A3.5 3.5 0 0 1 " << x << " 86.5 Z ";
    }
    // Drops the space left after the last "Z ".
    return d.trimEnd();
}

const char* const donneesCapuchons[4] = {
    "M15 13.5 A3.5 3.5 0 0 1 22 13.5 L22 21.5 A3.5 3.5 0 0 1 15 21.5 Z",
    "M36 9.5 A3.5 3.5 0 0 1 43 9.5 L43 17.5 A3.5 3.5 0 0 1 36 17.5 Z",
    "M67.5 13.5 A3.5 3.5 0 0 1 74.5 13.5 L74.5 23.5 A3.5 3.5 0 0 1 67.5 23.5 Z",
    "M88.5 19.5 A3.5 3.5 0 0 1 95.5 19.5 L95.5 29.5 A3.5 3.5 0 0 1 88.5 29.5 Z",
};

// Fixed cap colours: the dark palette's four band colours.
const juce::uint32 couleursCapuchons[4] = { 0xFFFF7A59, 0xFFFFC04D, 0xFF4FD6A0, 0xFF62B6FF };

} // namespace

const CheminsLogo& cheminsLogo()
{
    // The lambda runs inside a static's initialiser, so the parsing happens once, on first call,
    // and C++ makes that initialisation thread-safe.
    static const CheminsLogo chemins = [] {
        CheminsLogo c;
        c.barres = juce::Drawable::parseSVGPath(donneesBarres());
        for (int i = 0; i < 4; ++i)
            c.capuchons[(size_t) i] = juce::Drawable::parseSVGPath(donneesCapuchons[i]);
        c.marque = juce::Drawable::parseSVGPath(
            juce::String::fromUTF8(RessourcesQuorel::marque_txt, RessourcesQuorel::marque_txtSize));
        return c;
    }();
    return chemins;
}

float echelleSymbole(float taille) { return taille * 1.5f / 80.0f; }

float largeurLogo(float taille)
{
    // Adds three widths: the mark's 91 units at the mark's scale, a gap of 0.35 × taille, and the
    // wordmark's 4310 units at taille/750 each. For taille 80 that is 136.5 + 28 + 459.7 ≈ 624.2
    // px.
    return taille * 1.5f / 80.0f * 91.0f + 0.35f * taille + taille / 750.0f * 4310.0f;
}

void dessinerSymbole(juce::Graphics& g, const juce::AffineTransform& transformation, float opacite, bool surFondClair)
{
    const auto& chemins = cheminsLogo();
    juce::Path barres(chemins.barres);
    barres.applyTransform(transformation);
    const auto b = barres.getBounds();
    const juce::Colour bas(surFondClair ? 0xFFC29B52 : 0xFFF8EDD3);
    const juce::Colour haut(surFondClair ? 0xFF6F5426 : 0xFFB38F50);
    g.setGradientFill(juce::ColourGradient(bas, b.getX(), b.getBottom(), haut, b.getRight(),
                                           b.getY() - 0.3f * b.getHeight(), false));
    g.setOpacity(opacite);
    g.fillPath(barres);

    // Caps are drawn at 62% of the requested opacity, clamped to 0..255; opacite 1 gives 158.
    const int alpha = std::min(255, juce::roundToInt(255.0f * opacite * 0.62f));
    for (int i = 0; i < 4; ++i)
    {
        juce::Path capuchon(chemins.capuchons[(size_t) i]);
        capuchon.applyTransform(transformation);
        g.setColour(juce::Colour(couleursCapuchons[i]).withAlpha((juce::uint8) std::max(0, alpha)));
        g.fillPath(capuchon);
    }
}

juce::Rectangle<float> dessinerLogo(juce::Graphics& g, juce::Point<float> origine, float taille, juce::Colour couleur,
                                    float opacite, bool surFondClair)
{
    const float s = echelleSymbole(taille);
    const float q = taille / 750.0f;
    // Maps mark units so that x 4.5 lands on origine.x and y 50 lands on origine.y. At taille 80,
    // s is 1.5 px per unit.
    dessinerSymbole(g,
                    juce::AffineTransform(s, 0.0f, origine.x - 4.5f * s, 0.0f, s, origine.y - 50.0f * s),
                    opacite, surFondClair);

    // The wordmark starts after the mark and the gap; −50q cancels its own left edge at x 50. Its
    // baseline sits half a size below the centre line.
    const float tx = origine.x + 91.0f * s + 0.35f * taille - 50.0f * q;
    const float ty = origine.y + 0.5f * taille;
    juce::Path marque(cheminsLogo().marque);
    marque.applyTransform(juce::AffineTransform(q, 0.0f, tx, 0.0f, q, ty));
    const int alpha = std::min(255, juce::roundToInt((float) couleur.getAlpha() * opacite));
    g.setColour(couleur.withAlpha((juce::uint8) std::max(0, alpha)));
    g.fillPath(marque);

    // The vertical span is the union of the wordmark's extent (−816..16 units around its baseline)
    // and ±0.75 × taille around the centre line. The width matches largeurLogo(taille).
    const float haut = std::min(ty - 816.0f * q, origine.y - 0.75f * taille);
    const float bas = std::max(ty + 16.0f * q, origine.y + 0.75f * taille);
    return { origine.x, haut, 0.35f * taille + 91.0f * s + 4310.0f * q, bas - haut };
}
