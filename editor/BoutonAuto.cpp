/*
 * Draws the header's automatic-setting button and passes its presses to the processor's
 * autoReglage. The button holds only a cache: actualiser reads the processor's atomic state and
 * position, then stores the caption, state and progress it saw, and paint draws from that cache
 * alone. A release inside the bounds calls appuyer, refreshes the cache at once and then runs the
 * optional surClic callback.
 */
#include "editor/BoutonAuto.h"

#include "processor/MultibandeProcessor.h"

#include <cmath>

using ostrale::autoreglage::EtatAuto;

MultibandeEditor::BoutonAuto::BoutonAuto(MultibandeProcessor& p) : processeur(&p)
{
    actualiser();
}

MultibandeEditor::BoutonAuto::~BoutonAuto() = default;

// Fraction of the capacity recorded so far; 0 when the capacity is zero or negative, so no
// division by it happens.
float MultibandeEditor::BoutonAuto::progres() const
{
    const auto& a = processeur->autoReglage;
    const int capacite = a.capacite();
    if (capacite <= 0)
        return 0.0f;
    return (float) a.position.load() / (float) capacite;
}

juce::String MultibandeEditor::BoutonAuto::legende() const
{
    const auto& a = processeur->autoReglage;
    return legendePour(a.etat.load(), a.position.load(), progres());
}

juce::String MultibandeEditor::BoutonAuto::legendePour(int etat, int position, float p)
{
    switch (etat)
    {
        case EtatAuto::ecoute:
        {
            // Whole seconds left on a six-second scale, rounded up: p = 0.5 gives 3 and p = 0.95
            // gives 1. At p = 1 it reaches 0, and the calcul caption shows instead.
            const int n = (int) std::ceil((1.0 - (double) p) * 6.0);
            if (n <= 0)
                return juce::String::fromUTF8("CALCUL\xe2\x80\xa6");
            if (position == 0)
                return juce::String::fromUTF8("LANCE LA LECTURE\xe2\x80\xa6");
            return juce::String::fromUTF8("\xc3\x89" "COUTE\xe2\x80\xa6 ") + juce::String(n) + " s";
        }
        case EtatAuto::calcul:
            return juce::String::fromUTF8("CALCUL\xe2\x80\xa6");
        case EtatAuto::applique:
            return "ANNULER L'AUTO";
        default:
            return "AUTO";
    }
}

void MultibandeEditor::BoutonAuto::actualiser()
{
    const juce::String legendeActuelle = legende();
    const int e = processeur->autoReglage.etat.load();
    const float q = progres();

    const bool anime = dernierEtat == EtatAuto::ecoute || dernierEtat == EtatAuto::calcul;
    // A repaint is skipped only when the caption and state match, the progress is within 0.004,
    // and the previous state was not animated. anime reads dernierEtat before it is overwritten
    // below.
    const bool inchange = legendeActuelle == texte && e == dernierEtat
                          && std::abs(q - dernierProgres) <= 0.004f && !anime;

    texte = legendeActuelle;
    dernierEtat = e;
    dernierProgres = q;

    if (!inchange)
        repaint();
}

void MultibandeEditor::BoutonAuto::mouseUp(const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    // A release outside the component does nothing, so dragging off the button cancels the press.
    if (p.x < 0 || p.x >= getWidth() || p.y < 0 || p.y >= getHeight())
        return;
    processeur->autoReglage.appuyer(processeur->arbreParametres);
    // Refreshed right after the press so the caption shows the new state before surClic runs.
    actualiser();
    if (surClic)
        surClic();
}

void MultibandeEditor::BoutonAuto::paint(juce::Graphics& g)
{
    const Palette& pal = *paletteCourante;
    const float w = (float) std::max(getWidth() - 1, 0);
    const float h = (float) std::max(getHeight() - 1, 0);
    const juce::Rectangle<float> r(0.5f, 0.5f, w, h);
    const float m = h * 0.5f + 0.5f;
    const bool anime = dernierEtat == EtatAuto::ecoute || dernierEtat == EtatAuto::calcul;
    const bool appliquee = dernierEtat == EtatAuto::applique;

    // Pulse between 0 and 1 from sin(6 t), a period of about 1.05 s; 0 when idle.
    const float f = anime ? 0.5f + 0.5f * (float) std::sin(6.0 * juce::Time::getMillisecondCounterHiRes() / 1000.0)
                          : 0.0f;

    if (appliquee)
    {
        g.setGradientFill(juce::ColourGradient(juce::Colour(0xFFF8EDD3), 0.5f, 0.5f, juce::Colour(0xFFB38F50),
                                               w + 0.5f, h + 0.5f, false));
        g.fillRoundedRectangle(r, 7.0f);
        if (survol)
        {
            g.setColour(juce::Colours::white.withAlpha(0.15f));
            g.fillRoundedRectangle(r, 7.0f);
        }
    }
    else
    {
        g.setColour(survol ? pal.contour : pal.surface);
        g.fillRoundedRectangle(r, 7.0f);
        if (dernierEtat == EtatAuto::erreur)
            g.setColour(pal.alerte.withAlpha(0.8f));
        else if (anime)
            g.setColour(pal.accent.withAlpha(0.55f + 0.4f * f));
        else
            g.setColour(pal.accent.withAlpha(0.7f));
        g.drawRoundedRectangle(r, 7.0f, 1.0f);
    }

    if (anime)
    {
        g.setColour(pal.accent.withAlpha(0.15f + 0.25f * f));
        g.fillEllipse(9.5f, m - 9.0f, 18.0f, 18.0f);
    }

    if (appliquee)
        g.setColour(juce::Colour(0xFF17120A));
    else if (anime)
        g.setColour(pal.accent.interpolatedWith(pal.accentFort, f));
    else
        g.setColour(pal.pisteEteinte);
    g.fillEllipse(14.0f, m - 4.5f, 9.0f, 9.0f);

    g.setColour(appliquee ? juce::Colour(0xFF17120A) : pal.texte);
    g.setFont(policeEspacee(11.5f));
    // Text area runs from x = 34 to 8 px short of the right edge. A 151 px wide button gives w =
    // 150, and 150.5 − 34.5 − 8 = 108 px.
    const int largeur = juce::roundToInt(std::max(std::max(w + 0.5f - 34.5f, 0.0f) - 8.0f, 0.0f));
    g.drawFittedText(texte, juce::Rectangle<int>(34, 0, largeur, juce::roundToInt(h)), juce::Justification::centred,
                     1, 0.8f);

    if (dernierEtat == EtatAuto::ecoute)
    {
        const juce::Rectangle<float> piste(34.5f, h + 0.5f - 6.0f, w - 44.0f, 2.5f);
        g.setColour(pal.contour);
        g.fillRoundedRectangle(piste, 1.2f);
        g.setColour(pal.accent);
        // Progress clamped to 0..1, so the bar never overruns its track.
        g.fillRoundedRectangle(
            piste.withWidth(std::max((w - 44.0f) * std::min(std::max(dernierProgres, 0.0f), 1.0f), 0.0f)), 1.2f);
    }
}
