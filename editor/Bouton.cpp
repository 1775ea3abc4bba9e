/*
 * Draws a rotary knob as a component that holds a JUCE slider with no drawing of its own: the
 * slider takes the mouse drags and stays tied to a parameter through its attachment, while paint
 * draws everything from the slider's current value. That drawing is the title, the track, a lit
 * arc from an origin to the value, the ticks, the end labels, a shaded cap with a pointer, and the
 * value text. Every value change triggers a repaint, so the picture follows the parameter whether
 * a drag or the host moves it.
 */
#include "editor/Bouton.h"

#include <cmath>

namespace
{

// Angles run clockwise from straight up, because pointA takes sin for x and minus cos for y; the
// sweep goes from -origineArc to +origineArc.
constexpr float etendueArc = 4.712388f; // 3π/2
constexpr float origineArc = 2.356194f; // 3π/4
// Vertical centre of the knob, shared by pointA, arc and resized, whose 72-pixel slider starting
// at y 25 is centred at 25 + 36 = 61.
constexpr float centreY = 61.0f;

juce::Point<float> pointA(float cx, float angle, float rayon)
{
    return { cx + rayon * std::sin(angle), centreY - rayon * std::cos(angle) };
}

// Radial stroke at one angle from radius r0 out to r1; the optional offset moves both ends, which
// paint uses for the pointer's shadow.
void trait(juce::Graphics& g, float cx, float angle, float r0, float r1, float epaisseur,
           juce::Point<float> decalage = {})
{
    const auto a = pointA(cx, angle, r0) + decalage;
    const auto b = pointA(cx, angle, r1) + decalage;
    g.drawLine(a.x, a.y, b.x, b.y, epaisseur);
}

void arc(juce::Graphics& g, float cx, float debut, float fin, float epaisseur)
{
    juce::Path p;
    p.addCentredArc(cx, centreY, 31.0f, 31.0f, 0.0f, debut, fin, true);
    g.strokePath(p, juce::PathStrokeType(epaisseur, juce::PathStrokeType::curved,
                                         juce::PathStrokeType::rounded));
}

} // namespace

MultibandeEditor::Bouton::Bouton(juce::AudioProcessorValueTreeState& arbre, const juce::String& identifiant,
                                 const char* t, int c, std::function<juce::String(double)> texte,
                                 const char* tMin, const char* tMax, bool bi)
    : titre(texteDepuis(t)),
      texteMin(texteDepuis(tMin)),
      texteMax(texteDepuis(tMax)),
      couleur(c),
      bipolaire(bi),
      texteValeur(std::move(texte))
{
    curseur.setSliderStyle(juce::Slider::RotaryVerticalDrag);
    // These two angles differ by 4.712388, the same span as etendueArc, so the slider's drag range
    // matches the sweep that paint draws.
    curseur.setRotaryParameters(3.9269915f, 8.6393795f, true);
    curseur.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);

    if (auto* parametre = arbre.getParameter(identifiant))
    {
        // The default comes as a 0–1 proportion, is clamped and then turned back into the
        // parameter's own units, so an Alt double-click returns the slider there.
        const float defaut = parametre->convertFrom0to1(juce::jlimit(0.0f, 1.0f, parametre->getDefaultValue()));
        curseur.setDoubleClickReturnValue(true, defaut, juce::ModifierKeys::altModifier);
    }

    if (&curseur.getLookAndFeel() != &sansDessin())
        curseur.setLookAndFeel(&sansDessin());
    curseur.setMouseDragSensitivity(260);
    // paint reads the slider's value directly, so each change, including one from the attachment,
    // must call for a repaint.
    curseur.onValueChange = [this] { repaint(); };
    addAndMakeVisible(curseur);

    attache = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(arbre, identifiant, curseur);

    // The component itself ignores clicks, but its children still get them, so only the slider
    // takes drags.
    setInterceptsMouseClicks(false, true);
}

MultibandeEditor::Bouton::~Bouton()
{
    // Detaches the look-and-feel set in the constructor before the slider is destroyed.
    curseur.setLookAndFeel(nullptr);
}

// Sets the tooltip on the slider as well, because the slider covers the knob and receives the
// hover.
void MultibandeEditor::Bouton::setTooltip(const juce::String& texte)
{
    juce::SettableTooltipClient::setTooltip(texte);
    curseur.setTooltip(texte);
}

void MultibandeEditor::Bouton::resized()
{
    curseur.setBounds(juce::roundToInt(getWidth() * 0.5 - 36), 25, 72, 72);
}

void MultibandeEditor::Bouton::paint(juce::Graphics& g)
{
    const Palette& pal = *paletteCourante;
    const float W = (float) getWidth();
    const int H = getHeight();
    const float cx = W * 0.5f;
    const double v = curseur.getValue();

    // A proportion of 0 maps to -origineArc, 1 to +origineArc and 0.5 to 0, straight up.
    const float angle = (float) curseur.valueToProportionOfLength(v) * etendueArc - origineArc;
    const bool traverseZero = curseur.getMinimum() < 0.0 && curseur.getMaximum() > 0.0;
    // The lit arc starts at zero when the range spans it, else at the start; for a linear range of
    // -12 to 12, zero sits at proportion 0.5, angle 0.
    const float origine = traverseZero ? (float) curseur.valueToProportionOfLength(0.0) * etendueArc - origineArc
                                       : -origineArc;
    const juce::Colour k = couleurIndice(pal, couleur);
    // Within 0.01 rad of the origin, no arc is lit and the pointer takes the fixed pale colour.
    const bool allume = std::abs(angle - origine) >= 0.01f;

    g.setColour(pal.texte);
    g.setFont(policeEspacee(11.5f));
    g.drawText(titre, juce::Rectangle<float>(0.0f, 0.0f, W, (float) std::min(H, 16)),
               juce::Justification::centred, true);

    g.setColour(pal.pisteBouton);
    arc(g, cx, -origineArc, origineArc, 4.5f);

    if (allume)
    {
        const float a0 = std::min(angle, origine);
        const float a1 = std::max(angle, origine);
        g.setColour(k.withAlpha((juce::uint8) 41));
        arc(g, cx, a0, a1, 10.0f);
        g.setColour(k);
        arc(g, cx, a0, a1, 4.5f);
    }

    for (int i = 0; i <= 10; ++i)
    {
        const float a = (float) i * etendueArc / 10.0f - origineArc;
        // Eleven ticks; the middle one is major only for a range that crosses zero.
        const bool majeure = i == 0 || i == 10 || (i == 5 && traverseZero);
        g.setColour(majeure ? pal.texteSecondaire : pal.graduation);
        trait(g, cx, a, 37.0f, majeure ? 42.0f : 40.0f, majeure ? 1.6f : 1.0f);
    }

    g.setFont(police(9.5f, juce::Font::bold));
    g.setColour(pal.texteDiscret);
    const auto debut = pointA(cx, -origineArc, 44.0f);
    const auto fin = pointA(cx, origineArc, 44.0f);
    g.drawText(texteMin, juce::Rectangle<float>(debut.x - 4.0f - 30.0f, debut.y + 10.0f - 7.0f, 60.0f, 14.0f),
               juce::Justification::centred, false);
    g.drawText(texteMax, juce::Rectangle<float>(fin.x + 4.0f - 30.0f, fin.y + 10.0f - 7.0f, 60.0f, 14.0f),
               juce::Justification::centred, false);

    g.setColour(juce::Colours::black.withAlpha(0.45f));
    g.fillEllipse(cx - 24.725f, 39.495f, 49.45f, 49.45f);

    g.setGradientFill(juce::ColourGradient(juce::Colour(0xFF3D3830), cx - 23.0f, 38.0f,
                                           juce::Colour(0xFF060504), cx + 23.0f, 84.0f, false));
    g.fillEllipse(cx - 23.0f, 38.0f, 46.0f, 46.0f);

    for (int j = 0; j < 40; ++j)
    {
        g.setColour(juce::Colours::white.withAlpha(j % 2 == 0 ? 0.11f : 0.03f));
        trait(g, cx, (float) j * juce::MathConstants<float>::twoPi / 40.0f, 19.32f, 22.655f, 1.0f);
    }

    g.setColour(juce::Colours::black.withAlpha(0.7f));
    g.drawEllipse(cx - 17.94f, 43.06f, 35.88f, 35.88f, 1.2f);

    g.setGradientFill(juce::ColourGradient(juce::Colour(0xFF48423A), cx - 6.279f, 52.927f,
                                           juce::Colour(0xFF0D0C0A), cx + 10.764f, 73.558f, true));
    g.fillEllipse(cx - 17.94f, 43.06f, 35.88f, 35.88f);

    g.setColour(juce::Colours::white.withAlpha(0.08f));
    g.fillEllipse(cx - 13.455f, 48.442f, 16.146f, 8.97f);

    g.setColour(juce::Colours::black.withAlpha(0.5f));
    trait(g, cx, angle, 5.52f, 21.16f, 2.8f, { 0.8f, 0.8f });

    // A lit pointer always takes the dark palette's colour lightened toward white, whatever
    // palette is current.
    const juce::Colour pointe = allume
                                    ? couleurIndice(paletteSombre, couleur).interpolatedWith(juce::Colours::white, 0.45f)
                                    : juce::Colour(0xFFF6F1E6);
    g.setColour(pointe);
    trait(g, cx, angle, 5.52f, 21.16f, 2.6f);

    g.setColour(bipolaire ? pal.texte : k);
    g.setFont(policeChiffres(12.5f, juce::Font::bold));
    // With no formatter given, an empty value line is drawn.
    const juce::String valeur = texteValeur ? texteValeur(v) : juce::String();
    g.drawText(valeur, juce::Rectangle<float>(0.0f, 103.5f, W, 15.0f), juce::Justification::centred, true);
}
