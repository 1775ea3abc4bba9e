/*
 * Builds the texts of the status and band lines and paints the window's own drawing through two
 * cached images. fondAEchelle composes the background picture and panel shadows at the physical
 * scale. pageAEchelle draws the whole page over that rendering and reuses it for as long as its
 * ClePage stays equal. paint blits the page, or calls dessinerPage straight on the context when no
 * page can be built. dessinerPage reads the processor's rate, latency, link and Auto state, which
 * are the values the key records.
 */
#include "editor/PeintureEditeur.h"

#include "editor/Ecran.h"
#include "editor/Formats.h"
#include "editor/Logo.h"
#include "editor/MultibandeEditor.h"
#include "editor/Theme.h"
#include "processor/MultibandeProcessor.h"

#include "RessourcesQuorel.h"

#include <algorithm>
#include <cmath>

const void* const fondEditeur = RessourcesQuorel::fondEditeur_jpg;
const std::size_t tailleFondEditeur = (std::size_t) RessourcesQuorel::fondEditeur_jpgSize;

namespace
{

const char* const nomsPanneau[4] = { "LOW", "LOW MID", "HIGH MID", "HIGH" };
// Both tables are indexed by band 0..3, and texteLigneBande clamps the band before reading them.
const char* const descriptionsBandes[4] = {
    "le kick et la basse",
    "le corps : caisse claire, guitares, bas des voix",
    "la présence : voix, attaques, claviers",
    "l'air : cymbales, souffle, brillance",
};

juce::String texteLien(bool relie) { return relie ? texteDepuis(" · relié à Ilvarone") : juce::String(); }

} // namespace

// Converts samples to ms: 2048 samples at 48000 Hz give 2048 × 1000 / 48000 ≈ 42.67. When the rate
// is 0 or less, the fixed fallback is returned and no division is made.
double latenceEnMillisecondes(int latence, double frequence)
{
    return frequence > 0.0 ? (double) latence * 1000.0 / frequence : 85.3;
}

juce::String texteLigneStatut(int latence, double frequence, bool relie)
{
    // Any positive latency is shown with the linear-phase wording. A latency of 0 or less gets the
    // zero-latency wording.
    const juce::String mode =
        latence > 0 ? texteDepuis("Linear Phase · latence ") + formaterDecimal(latenceEnMillisecondes(latence, frequence), 1)
                          + texteDepuis(" ms (compensée par le logiciel)")
                    : texteDepuis("Zero Latency · aucune latence");
    return texteDepuis("4 bandes, chacune son compresseur · ") + mode + texteLien(relie);
}

juce::String texteDroiteStatut(int latence, double frequence, bool relie)
{
    const juce::String latenceTexte =
        latence > 0 ? "latence " + formaterDecimal(latenceEnMillisecondes(latence, frequence), 1) + " ms"
                    : juce::String("aucune latence");
    return latenceTexte + texteLien(relie);
}

LigneBande texteLigneBande(int bande, const std::array<double, 3>& f)
{
    const int b = juce::jlimit(0, 3, bande);
    // The band runs from the cutoff below it to the cutoff above it, and the outer bands end at 20
    // Hz and 20 kHz. With cutoffs {120, 1000, 6000}, band 1 spans 120 to 1000.
    const double bas = b == 0 ? 20.0 : f[(size_t) b - 1];
    const double haut = b == 3 ? 20000.0 : f[(size_t) b];
    const double reference = b == 0 ? 30.0 : f[(size_t) b - 1];
    // The hold time is one period of the band's lowest frequency, clamped to 1..35 ms. Band 0 uses
    // 30 Hz, which gives 33.3 ms. A 200 Hz cutoff gives 5 ms. A 2000 Hz cutoff would give 0.5 ms,
    // which is raised to 1 ms.
    const double tenue = 1000.0 * std::min(0.035, std::max(0.001, 1.0 / std::max(1.0, reference)));
    // Below 9.95 the time gets one decimal with a comma, so 5 shows "5,0". From 9.95 up it is a
    // whole number, so 33.3 shows "33" and 9.96 shows "10" rather than "10,0".
    const juce::String tenueTexte =
        tenue < 9.95 ? juce::String(tenue, 1).replaceCharacter('.', ',') : juce::String(juce::roundToInt(tenue));
    const char* const fin = b == 0 ? " ms : le grave ne « respire » pas sur les notes" : " ms";

    LigneBande ligne;
    ligne.nom = juce::String(nomsPanneau[b]) + "  ";
    ligne.detail = "de " + formaterFrequence(bas) + texteDepuis(" à ") + formaterFrequence(haut) + texteDepuis(" — ")
                   + texteDepuis(descriptionsBandes[b]) + texteDepuis(" · crête tenue sur ") + tenueTexte
                   + texteDepuis(fin);
    return ligne;
}

const juce::Image* MultibandeEditor::fondAEchelle(float s)
{
    const float W = (float) getWidth(), H = (float) getHeight();
    const int pw = juce::roundToInt(W * s), ph = juce::roundToInt(H * s);
    if (pw < 1 || ph < 1 || fond == nullptr)
        return nullptr;
    // The rendering is rebuilt only on first use or a size change. The panel list is read only
    // here, so a change to panneaux shows only after one of these.
    if (!fond->rendu.isValid() || fond->rendu.getWidth() != pw || fond->rendu.getHeight() != ph)
    {
        // The cached page was drawn over the old rendering, so it is dropped here and pageAEchelle
        // redraws it.
        fond->page = juce::Image();
        // The picture is decoded once and kept at full size, and only the scaled rendering is
        // redone.
        if (!fond->image.isValid() && fond->donnees != nullptr && fond->taille > 0)
            fond->image = juce::ImageFileFormat::loadFrom(fond->donnees, fond->taille);
        fond->rendu = juce::Image(juce::Image::ARGB, pw, ph, false, juce::NativeImageType());
        juce::Graphics gf(fond->rendu);
        if (fond->image.isValid())
            gf.drawImage(fond->image, juce::Rectangle<float>(0.0f, 0.0f, (float) pw, (float) ph),
                         juce::RectanglePlacement::fillDestination);
        else
            gf.fillAll(juce::Colour(0xFF1A1A22));
        // Panel shadows are given in window coordinates, and scaling by s places them on physical
        // pixels.
        gf.addTransform(juce::AffineTransform::scale(s));
        const juce::DropShadow ombre(juce::Colours::black.withAlpha((juce::uint8) 0x6B), 20, { 0, 6 });
        for (const auto& p : fond->panneaux)
        {
            juce::Path chemin;
            chemin.addRoundedRectangle(p.x, p.y, p.largeur, p.hauteur, p.rayon);
            ombre.drawForPath(gf, chemin);
        }
    }
    return &fond->rendu;
}

void MultibandeEditor::paint(juce::Graphics& g)
{
    // Nothing the window draws itself moves with the audio: the whole page is
    // drawn once at the display's physical resolution and blitted until one
    // of the values it shows changes.
    // The screen is opaque: a region inside it shows nothing of the window.
    // Under a scaling transform the framework cuts the screen out of the clip
    // as a path, which it may not see as empty.
    if (ecran != nullptr && ecran->isVisible() && ecran->isOpaque() && ecran->getBounds().contains(g.getClipBounds()))
        return;

    // The scale is at least 1. On a 2× display the page is twice the window each way, and the
    // stretched blit maps it pixel for pixel.
    const float s = std::max(1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const auto* page = pageAEchelle(s);
    // There is no page when the background is missing or the window is under one physical pixel.
    // The same drawing then goes uncached onto the context.
    if (page == nullptr)
    {
        dessinerPage(g);
        return;
    }
    juce::Graphics::ScopedSaveState etat(g);
    g.setOpacity(1.0f);
    g.drawImage(*page, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
}

const juce::Image* MultibandeEditor::pageAEchelle(float s)
{
    const auto* rendu = fondAEchelle(s);
    if (rendu == nullptr)
        return nullptr;

    // The key gathers every value the page's drawing reads. Any change redraws the whole page, and
    // an equal key reuses it.
    ClePage cle;
    cle.largeur = rendu->getWidth();
    cle.hauteur = rendu->getHeight();
    cle.palette = paletteCourante;
    cle.bande = juce::jlimit(0, 3, bandeChoisie);
    const double fs = processeur.getSampleRate();
    // This uses the same 48000 Hz fallback as dessinerPanneauBande, so the key holds the cutoffs
    // the page actually shows.
    cle.coupures = coupuresEffectives(processeur.prendreInstantane(), fs > 0.0 ? fs : 48000.0);
    cle.frequence = fs;
    cle.latence = processeur.latenceActuelle();
    cle.relie = processeur.membre.connecte.load();
    cle.etat = processeur.autoReglage.etat.load();
    cle.statut = statutAffiche;

    if (!fond->page.isValid() || !(cle == fond->clePage))
    {
        // Opaque: the blit is a plain copy.
        fond->page = juce::Image(juce::Image::RGB, cle.largeur, cle.hauteur, false, juce::NativeImageType());
        juce::Graphics gp(fond->page);
        gp.addTransform(juce::AffineTransform::scale(s));
        dessinerPage(gp);
        fond->clePage = cle;
        // The version is bumped so that any layer copied from the page can tell it must be
        // recopied.
        ++fond->versionPage;
    }
    return &fond->page;
}

void MultibandeEditor::dessinerPage(juce::Graphics& g)
{
    // 1. The background: picture and panel shadows, composed once at the
    // display's physical resolution.
    if (fond != nullptr && fond->rendu.isValid())
    {
        juce::Graphics::ScopedSaveState etat(g);
        g.setOpacity(1.0f);
        g.drawImage(fond->rendu, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
    }

    // 2. Header, on the dark picture.
    const Palette& sombre = paletteSombre;
    // The logo sits at the header's left edge, centred vertically. The tagline starts 133 px to
    // its right, and its width is floored at 0.
    const auto e = zoneEntete;
    dessinerLogo(g, { (float) e.getX(), (float) (e.getY() + e.getHeight() / 2) }, 15.0f, sombre.logo, 1.0f,
                 sombre.clair);
    g.setColour(sombre.texteDiscret);
    g.setFont(police(12.0f, juce::Font::plain));
    g.drawText(texteDepuis("le compresseur multibande du master et des bus"),
               juce::Rectangle<int>(e.getX() + 133, e.getY(), std::max(0, e.getWidth() - 133), e.getHeight()),
               juce::Justification::centredLeft, false);

    // 3. Lower panel.
    dessinerPanneauBande(g);

    // 4. Status line.
    dessinerLigneStatut(g);
}

void MultibandeEditor::dessinerPanneauBande(juce::Graphics& g)
{
    const Palette& pal = *paletteCourante;
    const auto P = zonePanneau.toFloat();
    const float px = P.getX(), py = P.getY(), pw = P.getWidth(), ph = P.getHeight();
    const float gx = (float) zoneGlobale.getX(), gw = (float) zoneGlobale.getWidth();
    const int b = juce::jlimit(0, 3, bandeChoisie);

    g.setGradientFill(juce::ColourGradient(pal.panneauHaut, 0.0f, py, pal.panneauBas, 0.0f, py + ph, false));
    g.fillRoundedRectangle(P, 10.0f);

    {
        // The selected band's glow, kept inside the band part of the panel.
        juce::Graphics::ScopedSaveState etat(g);
        g.reduceClipRegion(zoneBande);
        // The glow is centred 60 px left of the band zone's middle and 150 px below the panel top.
        // Its radial gradient fades from alpha 15 to 0 over 360 px, which is the ellipse's
        // half-width.
        const float cx = (float) (zoneBande.getX() + zoneBande.getWidth() / 2) - 60.0f, cy = py + 150.0f;
        g.setGradientFill(juce::ColourGradient(pal.bandes[b].withAlpha((juce::uint8) 15), cx, cy,
                                               pal.bandes[b].withAlpha((juce::uint8) 0), cx + 360.0f, cy, true));
        g.fillEllipse(cx - 360.0f, cy - 150.0f, 720.0f, 300.0f);
    }

    g.setColour(pal.bordure);
    // The border is inset by half a pixel so the 1 px line falls on whole pixels. Its size is
    // floored at 0 for a collapsed panel.
    g.drawRoundedRectangle(px + 0.5f, py + 0.5f, std::max(0.0f, pw - 1.0f), std::max(0.0f, ph - 1.0f), 10.0f, 1.0f);

    g.setColour(pal.reflet.withAlpha((juce::uint8) 15));
    if (px + pw - 10.0f > px + 10.0f)
        g.fillRect(px + 10.0f, (float) (int) py + 1.0f, pw - 20.0f, 1.0f);

    const float haut = py + 20.0f, bas = py + ph - 20.0f;
    // The vertical separator stops 20 px from the top and bottom, with a faint highlight on its
    // right. It is skipped when the panel is 40 px tall or less.
    if (bas > haut)
    {
        g.setColour(pal.separateur.withAlpha((juce::uint8) 140));
        g.fillRect((float) (int) gx, haut, 1.0f, bas - haut);
        g.setColour(pal.reflet.withAlpha((juce::uint8) 13));
        g.fillRect((float) (int) gx + 1.0f, haut, 1.0f, bas - haut);
    }

    const float y = py + 68.0f, gauche = px + 24.0f, droite = gx - 24.0f;
    if (droite > gauche)
    {
        g.setColour(pal.separateur.withAlpha((juce::uint8) 115));
        g.fillRect(gauche, (float) (int) y, droite - gauche, 1.0f);
        g.setColour(pal.reflet.withAlpha((juce::uint8) 13));
        g.fillRect(gauche, (float) (int) y + 1.0f, droite - gauche, 1.0f);
    }

    g.setColour(pal.texteDiscret);
    g.setFont(policeEspacee(9.5f));
    g.drawText("TOUTES LES BANDES", juce::Rectangle<float>(gx, py + 12.0f, gw, 14.0f), juce::Justification::centred,
               true);

    // The selected band's line.
    const double fs = processeur.getSampleRate() > 0.0 ? processeur.getSampleRate() : 48000.0;
    const auto ligne = texteLigneBande(b, coupuresEffectives(processeur.prendreInstantane(), fs));
    const auto t = zoneTexteBande;
    const auto policeNom = policeEspacee(10.0f);
    // The name column is the name's measured width plus 2 px, capped at the zone's width. The
    // detail takes what is left, on one line, squeezed to 85% before it is cut.
    const int n = std::min(juce::roundToInt(policeNom.getStringWidthFloat(ligne.nom)) + 2, t.getWidth());
    g.setColour(pal.bandes[b]);
    g.setFont(policeNom);
    g.drawText(ligne.nom, juce::Rectangle<int>(t.getX(), t.getY(), n, t.getHeight()), juce::Justification::centredLeft,
               false);
    g.setColour(pal.texteDiscret);
    g.setFont(police(11.0f, juce::Font::plain));
    g.drawFittedText(ligne.detail, juce::Rectangle<int>(t.getX() + n, t.getY(), t.getWidth() - n, t.getHeight()),
                     juce::Justification::centredLeft, 1, 0.85f);
}

void MultibandeEditor::dessinerLigneStatut(juce::Graphics& g)
{
    const Palette& sombre = paletteSombre;
    auto r = zoneStatut;
    g.setColour(sombre.texteDiscret);
    g.setFont(police(11.0f, juce::Font::plain));

    const int L = processeur.latenceActuelle();
    const double fs = processeur.getSampleRate();
    const bool relie = processeur.membre.connecte.load();

    if (statutAffiche.isEmpty())
    {
        g.drawFittedText(texteLigneStatut(L, fs, relie), r, juce::Justification::centredLeft, 1, 0.85f);
        return;
    }

    const auto droite = texteDroiteStatut(L, fs, relie);
    // The right part gets its measured width plus 4 px, and 16 px more are kept free before the
    // Auto status.
    const int w = juce::roundToInt(police(11.0f, juce::Font::plain).getStringWidthFloat(droite)) + 4;
    g.drawText(droite, r.removeFromRight(w), juce::Justification::centredRight, false);
    r.removeFromRight(16);

    const bool enErreur = processeur.autoReglage.etat.load() == ostrale::autoreglage::erreur;
    // In error the AUTO prefix is left out and the status is drawn plain in the warning colour.
    // Otherwise it follows the prefix in bold.
    if (!enErreur)
    {
        const auto prefixe = policeEspacee(10.5f);
        const juce::String texte("AUTO  ");
        g.setColour(sombre.accent);
        g.setFont(prefixe);
        g.drawText(texte, r.removeFromLeft(juce::roundToInt(prefixe.getStringWidthFloat(texte)) + 2),
                   juce::Justification::centredLeft, false);
    }
    g.setColour(enErreur ? sombre.alerte : sombre.texte);
    g.setFont(police(11.5f, enErreur ? juce::Font::plain : juce::Font::bold));
    g.drawFittedText(statutAffiche, r, juce::Justification::centredLeft, 1, 0.75f);
}
