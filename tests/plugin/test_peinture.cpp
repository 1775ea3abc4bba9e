// The window's own drawing: status and band lines, the logo's geometry and
// the cached background.
#include "editor/Logo.h"
#include "editor/MultibandeEditor.h"
#include "editor/PeintureEditeur.h"
#include "editor/Theme.h"
#include "processor/MultibandeProcessor.h"
#include "tests/commun/Juce.h"

#include <gtest/gtest.h>

namespace
{
// Checks the editor's drawing helpers. It covers the status-line text with its latency in
// milliseconds and optional link suffix, and each band's line naming its span and peak hold. It
// also covers the logo's path geometry, its drawn bounds and pixels, and the background picture.
// The editor's `fond` decodes that picture from embedded data and caches the render for each size.
// `u` turns the UTF-8 literals into `juce::String` so that the accented expectations compare
// correctly.
juce::String u(const char* texte) { return juce::String::fromUTF8(texte); }
} // namespace

TEST(LigneStatut, TextesSansStatutAuto)
{
    struct Cas { int latence; double frequence; bool relie; const char* attendu; };
    // Latency is samples over rate in milliseconds with a decimal comma: 4096/48000 = 85.33 gives
    // "85,3" and 4096/44100 = 92.88 gives "92,9". A rate of 0 gives the same 85,3 as 48000. The
    // link suffix is appended last.
    const Cas cas[] = {
        { 0, 48000, false, "4 bandes, chacune son compresseur · Zero Latency · aucune latence" },
        { 4096, 48000, false,
          "4 bandes, chacune son compresseur · Linear Phase · latence 85,3 ms (compensée par le logiciel)" },
        { 4096, 48000, true,
          "4 bandes, chacune son compresseur · Linear Phase · latence 85,3 ms (compensée par le logiciel)"
          " · relié à Ilvarone" },
        { 4096, 44100, false,
          "4 bandes, chacune son compresseur · Linear Phase · latence 92,9 ms (compensée par le logiciel)" },
        { 4096, 0, false,
          "4 bandes, chacune son compresseur · Linear Phase · latence 85,3 ms (compensée par le logiciel)" },
        { 0, 48000, true, "4 bandes, chacune son compresseur · Zero Latency · aucune latence · relié à Ilvarone" },
    };
    for (const auto& c : cas)
        EXPECT_EQ(texteLigneStatut(c.latence, c.frequence, c.relie), u(c.attendu));
}

TEST(LigneStatut, PartieDroiteAvecStatutAuto)
{
    // Only the right-hand part: latency (or none) plus the link suffix. 8192/96000 also gives 85,3
    // ms. A rate of -1 gives the same result as 48000.
    EXPECT_EQ(texteDroiteStatut(4096, 48000, false), u("latence 85,3 ms"));
    EXPECT_EQ(texteDroiteStatut(0, 48000, false), u("aucune latence"));
    EXPECT_EQ(texteDroiteStatut(8192, 96000, true), u("latence 85,3 ms · relié à Ilvarone"));
    EXPECT_EQ(texteDroiteStatut(4096, -1, false), u("latence 85,3 ms"));
}

TEST(LigneBande, NomDetailEtTenue)
{
    // Crossovers in Hz: band 0 spans up to the first, band 1 between the first and second, and so
    // on. The outer edges are written as 20 Hz and 20 kHz.
    const std::array<double, 3> defaut { 120, 800, 5000 };
    struct Cas { int bande; std::array<double, 3> c; const char* nom; const char* detail; };
    // Names are upper case with two trailing spaces. For the middle bands the hold matches one
    // period of the lower crossover: 1/120 s ≈ 8,3 ms, 1/100 s = 10 ms, 1/45 s ≈ 22 ms. Values
    // under 10 ms keep one decimal. Index 7 gives the same line as band 3.
    const Cas cas[] = {
        { 0, defaut, "LOW  ",
          "de 20 Hz à 120 Hz — le kick et la basse · crête tenue sur 33 ms : le grave ne « respire » pas sur les notes" },
        { 3, defaut, "HIGH  ", "de 5,0 kHz à 20 kHz — l'air : cymbales, souffle, brillance · crête tenue sur 1,0 ms" },
        { 1, defaut, "LOW MID  ",
          "de 120 Hz à 800 Hz — le corps : caisse claire, guitares, bas des voix · crête tenue sur 8,3 ms" },
        // A hold of 10 ms is written as a whole number; 35 ms is the ceiling.
        { 1, { 100, 800, 5000 }, "LOW MID  ",
          "de 100 Hz à 800 Hz — le corps : caisse claire, guitares, bas des voix · crête tenue sur 10 ms" },
        { 2, { 30, 45, 16000 }, "HIGH MID  ",
          "de 45 Hz à 16 kHz — la présence : voix, attaques, claviers · crête tenue sur 22 ms" },
        { 7, defaut, "HIGH  ", "de 5,0 kHz à 20 kHz — l'air : cymbales, souffle, brillance · crête tenue sur 1,0 ms" },
    };
    for (const auto& c : cas)
    {
        const auto ligne = texteLigneBande(c.bande, c.c);
        EXPECT_EQ(ligne.nom, u(c.nom)) << c.bande;
        EXPECT_EQ(ligne.detail, u(c.detail)) << c.bande;
    }
}

TEST(Logo, GeometrieEtMarque)
{
    initialiserJuce();
    // The wordmark's outlines fill the box the layout counts on.
    const auto b = cheminsLogo().marque.getBounds();
    // Bounds in the wordmark path's own units, with the baseline near 0 so that the glyphs sit
    // above it.
    EXPECT_NEAR(b.getX(), 50, 0.5);
    EXPECT_NEAR(b.getRight(), 4360, 0.5);
    EXPECT_NEAR(b.getY(), -816, 0.5);
    EXPECT_NEAR(b.getBottom(), 16, 0.5);
    const auto barres = cheminsLogo().barres.getBounds();
    EXPECT_FLOAT_EQ(barres.getX(), 4.5f);
    EXPECT_FLOAT_EQ(barres.getRight(), 95.5f);
    EXPECT_NEAR(barres.getY(), 24.0f, 1e-2); // bar 3: t 27.5 − 3.5
    EXPECT_NEAR(barres.getBottom(), 90.0f, 1e-2);
    EXPECT_NEAR(cheminsLogo().capuchons[1].getBounds().getY(), 6.0f, 1e-2);

    juce::Image image(juce::Image::ARGB, 200, 60, true);
    juce::Graphics g(image);
    // Drawn at origin (16, 30) with size 15, the returned box starts 0.75·15 above the origin (30
    // − 11.25 = 18.75) and is 1.5·15 = 22.5 high. Its width is what `largeurLogo` reports for the
    // same size.
    const auto r = dessinerLogo(g, { 16, 30 }, 15, juce::Colours::white, 1.0f, false);
    EXPECT_FLOAT_EQ(r.getX(), 16);
    EXPECT_FLOAT_EQ(r.getY(), 18.75f);
    EXPECT_NEAR(r.getWidth(), 117.04, 0.01);
    EXPECT_FLOAT_EQ(r.getHeight(), 22.5f);
    EXPECT_FLOAT_EQ(largeurLogo(15), r.getWidth());

    // Cap 1 (above bar 3) at opacity 1: its colour at alpha 158 (drawn large
    // enough for the centre pixel to be fully covered).
    juce::Image grand(juce::Image::ARGB, 1200, 300, true);
    juce::Graphics gg(grand);
    dessinerLogo(gg, { 16, 150 }, 150, juce::Colours::white, 1.0f, false);
    const float s = echelleSymbole(150);
    // The symbol's x of 4.5 maps to the origin's x and its y of 50 maps to the origin's y, both
    // scaled by `echelleSymbole`. The sampled point is cap 1's centre.
    const auto cap = grand.getPixelAt(juce::roundToInt(16 + (39.5f - 4.5f) * s),
                                      juce::roundToInt(150 + (13.5f - 50) * s));
    EXPECT_EQ(cap.getAlpha(), 158);
    EXPECT_NEAR(cap.getRed(), 0xFF, 2);
    EXPECT_NEAR(cap.getGreen(), 0xC0, 3);

    // Opacity 0 draws nothing at all.
    juce::Image vide(juce::Image::ARGB, 200, 60, true);
    juce::Graphics gv(vide);
    // With opacity 0 every pixel of the cleared image must stay fully transparent.
    dessinerLogo(gv, { 16, 30 }, 15, juce::Colours::white, 0.0f, true);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 200; ++x)
            ASSERT_EQ(vide.getPixelAt(x, y).getAlpha(), 0) << x << "," << y;
}

TEST(FondEditeur, ImageEmbarqueeEtCache)
{
    initialiserJuce();
    // The embedded picture is 2080 × 1424.
    const auto image = juce::ImageFileFormat::loadFrom(fondEditeur, tailleFondEditeur);
    ASSERT_TRUE(image.isValid());
    EXPECT_EQ(image.getWidth(), 2080);
    EXPECT_EQ(image.getHeight(), 1424);

    MultibandeProcessor p;
    auto editeur = std::make_unique<MultibandeEditor>(p);
    // A snapshot forces a paint, which builds the background render. At scale 1 it is half the
    // picture's width, 1040, with five panels.
    editeur->createComponentSnapshot(editeur->getLocalBounds(), true, 1.0f);
    auto& fond = *editeur->fond;
    ASSERT_TRUE(fond.rendu.isValid());
    EXPECT_EQ(fond.rendu.getWidth(), 1040);
    EXPECT_EQ(fond.panneaux.size(), 5u);
    const auto* premier = fond.rendu.getPixelData();
    editeur->createComponentSnapshot(editeur->getLocalBounds(), true, 1.0f);
    // A second paint at the same scale must keep the same pixel buffer rather than render again.
    EXPECT_EQ(fond.rendu.getPixelData(), premier) << "same size: the cached image is reused";
    // At scale 2 the render is rebuilt at the picture's full size.
    editeur->createComponentSnapshot(editeur->getLocalBounds(), true, 2.0f);
    EXPECT_EQ(fond.rendu.getWidth(), 2080);
    EXPECT_EQ(fond.rendu.getHeight(), 1424);

    // A picture that does not decode gives the plain dark fill.
    fond.donnees = "pas une image";
    fond.taille = 13;
    fond.image = {};
    fond.rendu = {};
    fond.panneaux.clear();
    const auto rendu = editeur->createComponentSnapshot({ 0, 0, 4, 4 }, true, 1.0f);
    // The fallback fill colour is opaque 0x1A1A22.
    EXPECT_EQ(fond.rendu.getPixelAt(2, 2), juce::Colour(0xFF1A1A22));
    // Destroys the editor while the processor it was built on still exists.
    editeur.reset();
}
