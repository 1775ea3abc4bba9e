/*
 * Draws the selected band's level and gain-reduction columns, their scales and their numbers. The
 * measures come from the editor's array: reductions at 0..3 and peak levels at 4..7. The threshold
 * and bypass come from a processor snapshot taken at each paint. repeindreMesures limits repaints
 * to the two column zones.
 */
#include "editor/Vumetre.h"

#include "editor/Formats.h"
#include "processor/MultibandeProcessor.h"

// The pointer is kept rather than the values, so each paint reads the editor's latest measures.
MultibandeEditor::Vumetre::Vumetre(MultibandeProcessor& p, const float* r) : processeur(&p), reductions(r) {}

MultibandeEditor::Vumetre::~Vumetre() = default;

// The level column with the threshold's marker over it (x 23 to 52), and its
// number under it (x 16 to 64).
juce::Rectangle<int> MultibandeEditor::Vumetre::zoneNiveau() const
{
    return juce::Rectangle<int>(15, 18, 51, getHeight() - 20).getIntersection(getLocalBounds());
}

// The reduction column (x 72 to 82) and its number (x 57 to 97).
juce::Rectangle<int> MultibandeEditor::Vumetre::zoneReduction() const
{
    return juce::Rectangle<int>(56, 18, 42, getHeight() - 20).getIntersection(getLocalBounds());
}

void MultibandeEditor::Vumetre::repeindreMesures(bool niveau, bool reduction)
{
    if (niveau)
        repaint(zoneNiveau());
    if (reduction)
        repaint(zoneReduction());
}

void MultibandeEditor::Vumetre::paint(juce::Graphics& g)
{
    const Palette& pal = *paletteCourante;
    const int b = juce::jlimit(0, 3, bande);
    const juce::Colour c = pal.bandes[b];
    const Instantane s = processeur->prendreInstantane();
    const float H = (float) getHeight();
    // E reads the level half of the shared array, so band 2's level sits at index 6.
    const float E = reductions[4 + b];
    // A bypassed band shows no reduction, whatever its measure holds.
    const float N = s.bandes[b].bypass ? 0.0f : reductions[b];

    // yL maps −60..0 dB from H − 20 up to 20, and values outside that range are pinned to the
    // ends. With H = 300, −30 dB gives 280 − 0.5 × 260 = 150.
    const auto yL = [H](float v) { return (H - 20.0f) - std::min(std::max((v + 60.0f) / 60.0f, 0.0f), 1.0f) * (H - 40.0f); };
    // yG runs downward: 0 dB sits at y 20 and 24 dB at H − 20, because the reduction bar grows
    // from the top.
    const auto yG = [H](float v) { return 20.0f + std::min(std::max(v / 24.0f, 0.0f), 1.0f) * (H - 40.0f); };

    g.setColour(pal.texte);
    g.setFont(policeEspacee(10.0f));
    g.drawText("LEVEL", juce::Rectangle<float>(14.0f, 0.0f, 52.0f, 15.0f), juce::Justification::centred, true);
    g.drawText("GR", juce::Rectangle<float>(63.0f, 0.0f, 28.0f, 15.0f), juce::Justification::centred, true);

    g.setFont(police(9.0f, juce::Font::plain));
    g.setColour(pal.graduation);
    for (int v : { 0, -20, -40, -60 })
        g.drawText(v == 0 ? juce::String("0") : signeMoins() + juce::String(-v),
                   juce::Rectangle<float>(0.0f, yL((float) v) - 6.0f, 28.0f, 12.0f),
                   juce::Justification::centredRight, false);
    for (int v : { 0, 12, 24 })
        g.drawText(v == 0 ? juce::String("0") : signeMoins() + juce::String(v),
                   juce::Rectangle<float>(86.0f, yG((float) v) - 6.0f, 24.0f, 12.0f),
                   juce::Justification::centredLeft, false);

    const juce::Rectangle<float> creuxNiveau(32.0f, 20.0f, 16.0f, H - 40.0f);
    g.setColour(pal.surface);
    g.fillRoundedRectangle(creuxNiveau, 3.0f);

    if (E > -60.0f)
    {
        const float haut = yL(E);
        g.setGradientFill(juce::ColourGradient(c, 0.0f, 20.0f, c.withAlpha(0.45f), 0.0f, H - 20.0f, false));
        g.fillRoundedRectangle(32.0f, haut, 16.0f, (H - 20.0f) - haut, 3.0f);
    }

    g.setColour(pal.contour);
    g.drawRoundedRectangle(creuxNiveau, 3.0f, 1.0f);

    // The threshold marker uses the level scale, so a −20 dB threshold lines up with the −20 mark.
    const float yT = yL(s.bandes[b].seuil);
    g.setColour(pal.texte);
    g.drawLine(28.0f, yT, 52.0f, yT, 2.0f);
    juce::Path triangle;
    triangle.addTriangle(23.0f, yT - 4.0f, 23.0f, yT + 4.0f, 29.0f, yT);
    g.fillPath(triangle);

    const juce::Rectangle<float> creuxReduction(72.0f, 20.0f, 10.0f, H - 40.0f);
    g.setColour(pal.surface);
    g.fillRoundedRectangle(creuxReduction, 3.0f);

    // Below 0.05 dB no bar is drawn and the number reads "0", never "−0,0". With H = 300, N = 6
    // fills 6 / 24 × 260 = 65 px from the top.
    if (N > 0.05f)
    {
        g.setColour(pal.accent);
        g.fillRoundedRectangle(72.0f, 20.0f, 10.0f, std::min(std::max(N / 24.0f, 0.0f), 1.0f) * (H - 40.0f), 3.0f);
    }

    g.setColour(pal.contour);
    g.drawRoundedRectangle(creuxReduction, 3.0f, 1.0f);

    g.setFont(policeChiffres(10.5f, juce::Font::bold));
    if (E > -60.0f)
    {
        g.setColour(c);
        g.drawText(juce::String(E, 1).replaceCharacter('.', ','), juce::Rectangle<float>(16.0f, H - 17.0f, 48.0f, 13.0f),
                   juce::Justification::centred, true);
    }
    else
    {
        g.setColour(pal.texteDiscret);
        g.drawText(texteDepuis("\xe2\x80\x94"), juce::Rectangle<float>(16.0f, H - 17.0f, 48.0f, 13.0f),
                   juce::Justification::centred, true);
    }

    if (N > 0.05f)
    {
        g.setColour(pal.accent);
        g.drawText(signeMoins() + juce::String(N, 1).replaceCharacter('.', ','),
                   juce::Rectangle<float>(57.0f, H - 17.0f, 40.0f, 13.0f), juce::Justification::centred, true);
    }
    else
    {
        g.setColour(pal.texteDiscret);
        g.drawText("0", juce::Rectangle<float>(57.0f, H - 17.0f, 40.0f, 13.0f), juce::Justification::centred, true);
    }
}
