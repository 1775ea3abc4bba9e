/*
 * Paints and handles clicks for three small widgets of the editor: a switch bound to a parameter,
 * a pill button and a band chip. The switch keeps `actif` in step with its parameter through a
 * ParameterAttachment callback and writes the opposite value when released over its box. The pill
 * and the chip call surClic when released inside themselves. The chip splits its painting into a
 * fixed part, cached as an image layer over the editor's page and keyed by every value it depends
 * on, and the live reduction, read from the shared reductions array and drawn on every paint.
 */
#include "editor/Interrupteurs.h"

#include "editor/Calques.h"
#include "editor/Formats.h"
#include "processor/MultibandeProcessor.h"

namespace
{

// Gold of a chosen control; the same in both palettes.
const juce::Colour orClair(0xFFF8EDD3);
const juce::Colour orFonce(0xFFB38F50);
const juce::Colour encreSurOr(0xFF17120A);

const char* const nomsPuces[4] = { "LOW", "LOW MID", "HIGH MID", "HIGH" };

// When the processor reports no positive sample rate, 48000 is used so the crossovers shown can
// still be normalised.
double frequenceAffichee(const MultibandeProcessor& p)
{
    const double f = p.getSampleRate();
    return f > 0.0 ? f : 48000.0;
}

} // namespace

// ---- Interrupteur ----------------------------------------------------------

MultibandeEditor::Interrupteur::Interrupteur(juce::RangedAudioParameter& parametre, const char* t,
                                             const char* st, int c)
    : attache(parametre,
              [this](float valeur) {
                  // Values above 0.5 count as on; the callback runs on every change the attachment
                  // reports.
                  actif = valeur > 0.5f;
                  repaint();
              },
              nullptr),
      titre(texteDepuis(t)),
      sousTitre(texteDepuis(st)),
      couleur(c)
{
    // Without this initial update `actif` would keep its default until the parameter first
    // changes.
    attache.sendInitialUpdate();
}

MultibandeEditor::Interrupteur::~Interrupteur() = default;

void MultibandeEditor::Interrupteur::mouseUp(const juce::MouseEvent& e)
{
    const auto p = e.position;
    // Only the 30 px box from y 20 to 50 toggles, not the title above or the subtitle below; 0 is
    // written when on and 1 when off, as one complete gesture.
    if (p.x >= 0.0f && p.x < (float) getWidth() && p.y >= 20.0f && p.y < 50.0f)
        attache.setValueAsCompleteGesture(actif ? 0.0f : 1.0f);
}

void MultibandeEditor::Interrupteur::paint(juce::Graphics& g)
{
    const Palette& pal = *paletteCourante;
    const int W = getWidth();
    const int H = getHeight();
    const float w = (float) W;
    const juce::Colour k = couleurIndice(pal, couleur);

    g.setColour(pal.texte);
    g.setFont(policeEspacee(11.0f));
    g.drawText(titre, juce::Rectangle<float>(0.0f, 0.0f, w, (float) std::min(H, 15)),
               juce::Justification::centred, true);

    g.setColour(survol ? pal.contour : pal.surface);
    g.fillRoundedRectangle(0.0f, 20.0f, w, 30.0f, 7.0f);

    g.setColour(actif ? k.withAlpha(0.85f) : pal.contour);
    g.drawRoundedRectangle(0.5f, 20.5f, std::max(w - 1.0f, 0.0f), 29.0f, 7.0f, 1.0f);

    // The faint halo behind the dot appears only when the switch is on.
    if (actif)
    {
        g.setColour(k.withAlpha(0.25f));
        g.fillEllipse(8.0f, 26.0f, 18.0f, 18.0f);
    }

    g.setColour(actif ? k : pal.pisteEteinte);
    g.fillEllipse(12.5f, 30.5f, 9.0f, 9.0f);

    g.setFont(police(11.5f, juce::Font::bold));
    g.setColour(actif ? pal.texte : pal.texteSecondaire);
    g.drawText(actif ? juce::String("En service") : texteDepuis("\xc3\x89teint"),
               juce::Rectangle<float>(29.0f, 20.0f, std::max(w - 29.0f, 0.0f), 30.0f),
               juce::Justification::centredLeft, true);

    // The subtitle sits below the box at y 53 and is drawn only when it has text.
    if (sousTitre.isNotEmpty())
    {
        g.setFont(police(10.0f, juce::Font::plain));
        g.setColour(actif ? k.interpolatedWith(pal.encre, 0.4f) : pal.texteDiscret);
        g.drawFittedText(sousTitre, juce::Rectangle<int>(0, 53, W, 13), juce::Justification::centred, 1, 0.8f);
    }
}

// ---- Pilule ----------------------------------------------------------------

MultibandeEditor::Pilule::Pilule(juce::String t) : texte(std::move(t))
{
}

MultibandeEditor::Pilule::~Pilule() = default;

void MultibandeEditor::Pilule::mouseUp(const juce::MouseEvent& e)
{
    // Only the pill's own area counts: this framework's contains() also asks
    // the parents and the window, which an editor off screen does not have.
    const auto p = e.position;
    const bool dedans = p.x >= 0.0f && p.x < (float) getWidth() && p.y >= 0.0f && p.y < (float) getHeight()
                        && hitTest((int) p.x, (int) p.y);
    if (dedans && surClic)
        surClic();
}

void MultibandeEditor::Pilule::paint(juce::Graphics& g)
{
    const Palette& pal = *paletteCourante;
    // One pixel less and the 0.5 offset put the 1 px outline on pixel centres; a corner radius of
    // half the height makes both ends fully round.
    const float w = (float) std::max(getWidth() - 1, 0);
    const float h = (float) std::max(getHeight() - 1, 0);
    const juce::Rectangle<float> r(0.5f, 0.5f, w, h);
    const float coin = h / 2.0f;

    // The chosen pill uses the fixed gold gradient whatever the palette, then sets the dark ink
    // for its text.
    if (choisie)
    {
        g.setGradientFill(juce::ColourGradient(orClair, 0.5f, 0.5f, orFonce, w + 0.5f, h + 0.5f, false));
        g.fillRoundedRectangle(r, coin);
        g.setColour(juce::Colours::white.withAlpha(survol ? 0.5f : 0.25f));
        g.drawRoundedRectangle(r, coin, 1.0f);
        g.setColour(encreSurOr);
    }
    else
    {
        g.setColour(survol ? pal.contour : pal.surface);
        g.fillRoundedRectangle(r, coin);
        g.setColour(survol ? pal.accent : pal.contour);
        g.drawRoundedRectangle(r, coin, 1.0f);
        g.setColour(survol ? pal.texte : pal.texteSecondaire);
    }

    g.setFont(police(12.5f, juce::Font::bold));
    g.drawText(texte, getLocalBounds().toFloat(), juce::Justification::centred, true);
}

// ---- PuceBande -------------------------------------------------------------

MultibandeEditor::PuceBande::PuceBande(MultibandeProcessor& p, const float* r, int b)
    : processeur(&p), reductions(r), bande(b)
{
}

MultibandeEditor::PuceBande::~PuceBande() = default;

// The number's box ends 8 px from the right edge, 84 px wide from it.
juce::Rectangle<int> MultibandeEditor::PuceBande::zoneNombre() const
{
    const int w = std::max(getWidth() - 1, 0);
    return juce::Rectangle<int>(w - 85, 4, 80, 21).getIntersection(getLocalBounds());
}

// The bar's track, 10.5 px in from both sides and 6 px above the bottom.
juce::Rectangle<int> MultibandeEditor::PuceBande::zoneBarre() const
{
    const int h = std::max(getHeight() - 1, 0);
    return juce::Rectangle<int>(9, h - 7, std::max(getWidth() - 18, 0), 5).getIntersection(getLocalBounds());
}

void MultibandeEditor::PuceBande::repeindreReduction()
{
    // Only these two regions change with the reduction; the rest of the chip is then blitted from
    // its layer.
    repaint(zoneNombre());
    repaint(zoneBarre());
}

void MultibandeEditor::PuceBande::mouseUp(const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    if (p.x >= 0 && p.x < getWidth() && p.y >= 0 && p.y < getHeight() && surClic)
        surClic();
}

void MultibandeEditor::PuceBande::paint(juce::Graphics& g)
{
    const Instantane s = processeur->prendreInstantane();
    // The scale is kept at 1 or more so the layer never has fewer pixels than logical points.
    const float echelle = std::max(1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const int pw = juce::roundToInt((float) getWidth() * echelle), ph = juce::roundToInt((float) getHeight() * echelle);
    auto* editeur = dynamic_cast<MultibandeEditor*>(getParentComponent());
    // The cached path needs an opaque chip whose parent is a MultibandeEditor able to give its
    // page at this scale; otherwise, or for an empty size, everything is drawn directly each time.
    const juce::Image* page = isOpaque() && editeur != nullptr ? editeur->pageAEchelle(echelle) : nullptr;
    if (page == nullptr || pw < 1 || ph < 1)
    {
        dessinerFixe(g, s);
        dessinerReduction(g, s);
        return;
    }

    // Everything but the reduction moves only with the settings, the
    // selection, the hover and the window's page under the chip: one opaque
    // layer at the display's physical scale, blitted under the live values.
    const int b = juce::jlimit(0, 3, bande);
    const auto f = coupuresEffectives(s, frequenceAffichee(*processeur));
    // Any change among scale, physical size, selection, hover, this band's solo and bypass, the
    // three effective crossovers shown in the range text, the page's version or the band rebuilds
    // the layer; hovering, for example, rebuilds once on entry and once on exit, and later paints
    // just blit.
    const std::array<double, 12> cle { echelle,
                                       (double) pw,
                                       (double) ph,
                                       choisie ? 1.0 : 0.0,
                                       survol ? 1.0 : 0.0,
                                       s.bandes[b].solo ? 1.0 : 0.0,
                                       s.bandes[b].bypass ? 1.0 : 0.0,
                                       f[0],
                                       f[1],
                                       f[2],
                                       (double) editeur->fond->versionPage,
                                       (double) b };
    // The palette is compared apart because its colours are not in the key.
    if (!calque.isValid() || cle != cleCalque || paletteCalque != paletteCourante)
    {
        std::unique_ptr<juce::Graphics> gc;
        calque = nouveauCalque(pw, ph, true, gc);
        // The page is drawn shifted by the chip's origin in physical pixels so the part under the
        // chip lands at 0,0: a chip at (40, 100) at scale 2 draws the page at (−80, −200).
        const auto origine = editeur->getLocalPoint(this, juce::Point<int>());
        gc->drawImageAt(*page, -juce::roundToInt((float) origine.x * echelle),
                        -juce::roundToInt((float) origine.y * echelle));
        // The page is placed in physical pixels; from here the fixed drawing works in logical
        // coordinates.
        gc->addTransform(juce::AffineTransform::scale(echelle));
        dessinerFixe(*gc, s);
        cleCalque = cle;
        paletteCalque = paletteCourante;
    }
    {
        // Whatever poserCalque changes in the context's state is undone before the reduction is
        // drawn.
        juce::Graphics::ScopedSaveState etat(g);
        poserCalque(g, calque, echelle, g.getClipBounds());
    }
    // The reduction stays out of the layer and is drawn on top at every paint.
    dessinerReduction(g, s);
}

void MultibandeEditor::PuceBande::dessinerFixe(juce::Graphics& g, const Instantane& s)
{
    const Palette& pal = *paletteCourante;
    const int b = juce::jlimit(0, 3, bande);
    const juce::Colour c = pal.bandes[b];
    const float w = (float) std::max(getWidth() - 1, 0);
    const float h = (float) std::max(getHeight() - 1, 0);
    const juce::Rectangle<float> r(0.5f, 0.5f, w, h);

    if (choisie)
    {
        g.setGradientFill(
            juce::ColourGradient(c.withAlpha(0.26f), 0.5f, 0.5f, c.withAlpha(0.08f), w + 0.5f, h + 0.5f, false));
        g.fillRoundedRectangle(r, 8.0f);
        g.setColour(c);
        g.drawRoundedRectangle(r, 8.0f, 1.3f);
    }
    else
    {
        g.setColour(survol ? pal.contour.withAlpha(0.8f) : pal.surface);
        g.fillRoundedRectangle(r, 8.0f);
        g.setColour(survol ? c.withAlpha(0.7f) : pal.contour);
        g.drawRoundedRectangle(r, 8.0f, 1.0f);
    }

    g.setColour(c);
    g.fillEllipse(11.0f, 11.0f, 9.0f, 9.0f);

    g.setFont(policeEspacee(11.0f));
    g.setColour(choisie ? pal.texte : pal.texteSecondaire);
    g.drawText(nomsPuces[b], juce::Rectangle<float>(26.5f, 7.5f, 100.0f, 16.0f),
               juce::Justification::centredLeft, true);

    const auto f = coupuresEffectives(s, frequenceAffichee(*processeur));
    // The lowest band starts at 20 Hz and the highest ends at 20 kHz; the others use the
    // neighbouring effective crossovers, so band 1 with crossovers 200, 2000 and 8000 reads "200
    // Hz – 2,0 kHz".
    const double basse = b == 0 ? 20.0 : f[(size_t) b - 1];
    const double haute = b == 3 ? 20000.0 : f[(size_t) b];
    g.setFont(police(10.5f, juce::Font::plain));
    g.setColour(pal.texteDiscret);
    g.drawText(formaterFrequence(basse) + texteDepuis(" \xe2\x80\x93 ") + formaterFrequence(haute),
               juce::Rectangle<float>(12.5f, 24.5f, 120.0f, 14.0f), juce::Justification::centredLeft, true);

    if (s.bandes[b].solo)
    {
        // The 38 px badge ends 8 px inside the right edge, beside the frequency range.
        const juce::Rectangle<float> badge(w + 0.5f - 46.0f, 24.5f, 38.0f, 13.0f);
        g.setColour(c.withAlpha(0.9f));
        g.fillRoundedRectangle(badge, 3.0f);
        g.setColour(pal.texteSurCouleur);
        g.setFont(policeEspacee(8.5f));
        g.drawText("SOLO", badge, juce::Justification::centred, true);
    }

    // The track matches the rectangle dessinerReduction fills, so the live bar lies over it.
    const juce::Rectangle<float> piste(10.5f, h + 0.5f - 6.0f, w - 20.0f, 2.5f);
    g.setColour(pal.contour.withAlpha(0.7f));
    g.fillRoundedRectangle(piste, 1.2f);
}

void MultibandeEditor::PuceBande::dessinerReduction(juce::Graphics& g, const Instantane& s)
{
    const Palette& pal = *paletteCourante;
    const int b = juce::jlimit(0, 3, bande);
    const juce::Colour c = pal.bandes[b];
    const float w = (float) std::max(getWidth() - 1, 0);
    const float h = (float) std::max(getHeight() - 1, 0);

    // `reductions` must hold at least four values, one per band.
    const float reduction = reductions[b];
    const bool contournee = s.bandes[b].bypass;
    // A bypassed band shows "BYPASS" and no bar whatever its reduction; up to 0.05 dB counts as
    // none, as in formaterReduction.
    const bool reduit = !contournee && reduction > 0.05f;
    g.setColour(reduit ? c : pal.texteDiscret);
    g.setFont(policeChiffres(13.0f, juce::Font::bold));
    g.drawText(contournee ? juce::String("BYPASS") : formaterReduction(reduction),
               juce::Rectangle<float>(w + 0.5f - 84.0f, 5.5f, 76.0f, 18.0f), juce::Justification::centredRight,
               true);

    const juce::Rectangle<float> piste(10.5f, h + 0.5f - 6.0f, w - 20.0f, 2.5f);
    if (reduit)
    {
        g.setColour(c);
        // The bar is full at 12 dB: 3 dB on a 180 px track fills 3/12 × 180 = 45 px, and anything
        // beyond 12 dB stays at the full width.
        g.fillRoundedRectangle(
            piste.withWidth(std::max(juce::jlimit(0.0f, 1.0f, reduction / 12.0f) * (w - 20.0f), 0.0f)), 1.2f);
    }
}
