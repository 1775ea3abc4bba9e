// Renders the finished window with sound playing: spectrum, gain curve,
// handles, banners and status line, to PNG files to look at, and times one
// full repaint.
#include "tests/commun/Juce.h"
#include "editor/Ecran.h"
#include "editor/MultibandeEditor.h"
#include "processor/MultibandeProcessor.h"
#include "tests/rendu/Comparaison.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <set>
#include <utility>
#include <vector>

namespace
{

// Creates the render folder if it is absent, so each save can assume it exists.
juce::File dossierRendus()
{
    juce::File d(QUOREL_DOSSIER_RENDUS);
    d.createDirectory();
    return d;
}

void enregistrer(const juce::Image& image, const juce::String& nom)
{
    auto f = dossierRendus().getChildFile(nom + ".png");
    // A JUCE FileOutputStream appends to an existing file, so the old picture is deleted first.
    f.deleteFile();
    juce::FileOutputStream flux(f);
    // If the file cannot be opened, this returns from enregistrer only, skipping both the write
    // and the reference comparison.
    ASSERT_TRUE(flux.openedOk()) << f.getFullPathName();
    juce::PNGImageFormat().writeImageToStream(image, flux);
    comparerAReference(image, nom);
}

// A processor prepared at 48 kHz and its window, with sound to play.
struct Scene
{
    Scene()
    {
        initialiserJuce();
        p = std::make_unique<MultibandeProcessor>();
        // The channel counts and rate are fixed before prepareToPlay, and the editor is built only
        // once the processor is prepared.
        p->setPlayConfigDetails(2, 2, 48000.0, 512);
        p->prepareToPlay(48000.0, 512);
        editeur = std::make_unique<MultibandeEditor>(*p);
    }

    ~Scene()
    {
        // The editor holds a reference to the processor, so it is destroyed first, then resources
        // are released, then the processor is deleted.
        editeur.reset();
        p->releaseResources();
        p.reset();
    }

    void regler(const juce::String& id, float valeur)
    {
        auto* param = p->arbreParametres.getParameter(id);
        param->setValueNotifyingHost(param->convertTo0to1(valeur));
    }

    // Pink-ish noise plus three sines, loud enough to be compressed.
    void jouer(int blocs, bool bruit, bool sinus)
    {
        juce::AudioBuffer<float> bloc(2, 512);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocs; ++b)
        {
            for (int i = 0; i < 512; ++i)
            {
                // n runs on across blocks and across jouer calls, so the sines stay continuous
                // from one block to the next.
                const double t = (double) (n + i) / 48000.0;
                float x = 0.0f;
                if (bruit)
                {
                    // One-pole low-passed white noise tilts the spectrum down
                    // like music does.
                    filtre = 0.92f * filtre + 0.08f * (aleatoire.nextFloat() * 2.0f - 1.0f);
                    // The filtered noise gets 1.6 because its 0.08 input weight leaves it far
                    // quieter than raw noise; the 0.05 share of unfiltered noise keeps some energy
                    // at the top of the spectrum.
                    x += 1.6f * filtre + 0.05f * (aleatoire.nextFloat() * 2.0f - 1.0f);
                }
                if (sinus)
                    x += (float) (0.3 * std::sin(2 * juce::MathConstants<double>::pi * 80.0 * t)
                                  + 0.12 * std::sin(2 * juce::MathConstants<double>::pi * 1000.0 * t)
                                  + 0.05 * std::sin(2 * juce::MathConstants<double>::pi * 6000.0 * t));
                bloc.setSample(0, i, x);
                bloc.setSample(1, i, x);
            }
            n += 512;
            p->processBlock(bloc, midi);
            // The window's timer runs every 33 ms, about every third block.
            if (b % 3 == 2)
                editeur->timerCallback();
        }
        // A last refresh shows the final blocks even when blocs is not a multiple of three.
        editeur->timerCallback();
    }

    juce::Image rendre(float echelle = 1.0f)
    {
        return editeur->createComponentSnapshot(editeur->getLocalBounds(), true, echelle);
    }

    std::unique_ptr<MultibandeProcessor> p;
    std::unique_ptr<MultibandeEditor> editeur;
    // The fixed seed makes the noise repeat from run to run, so the renders can match their
    // committed pictures.
    juce::Random aleatoire { 1040 };
    float filtre = 0.0f;
    std::int64_t n = 0;
};

// Only every second pixel in each direction is sampled, a quarter of the zone, which is enough to
// count distinct ARGB values.
int couleursDistinctes(const juce::Image& image, juce::Rectangle<int> zone)
{
    std::set<juce::uint32> couleurs;
    for (int y = zone.getY(); y < zone.getBottom(); y += 2)
        for (int x = zone.getX(); x < zone.getRight(); x += 2)
            couleurs.insert(image.getPixelAt(x, y).getARGB());
    return (int) couleurs.size();
}

// Each pixel's red, green and blue differences are summed, giving 0..765 per pixel with alpha
// ignored, then averaged over the zone; an empty zone yields 0.
double differenceMoyenne(const juce::Image& a, const juce::Image& b, juce::Rectangle<int> zone)
{
    double somme = 0.0;
    int compte = 0;
    for (int y = zone.getY(); y < zone.getBottom(); ++y)
        for (int x = zone.getX(); x < zone.getRight(); ++x)
        {
            const auto ca = a.getPixelAt(x, y), cb = b.getPixelAt(x, y);
            somme += std::abs(ca.getRed() - cb.getRed()) + std::abs(ca.getGreen() - cb.getGreen())
                     + std::abs(ca.getBlue() - cb.getBlue());
            ++compte;
        }
    return compte > 0 ? somme / compte : 0.0;
}

void verifierImage(const juce::Image& image, float echelle)
{
    ASSERT_TRUE(image.isValid());
    // The window is 1040×712 times the scale; more than 200 colours rules out a blank or flat
    // render.
    EXPECT_EQ(image.getWidth(), juce::roundToInt(1040 * echelle));
    EXPECT_EQ(image.getHeight(), juce::roundToInt(712 * echelle));
    EXPECT_GT(couleursDistinctes(image, image.getBounds()), 200);
}

} // namespace

TEST(RenduEcran, SilenceEtBruit)
{
    Scene scene;
    const auto silence = scene.rendre();
    verifierImage(silence, 1.0f);
    enregistrer(silence, "ecran_silence");

    // The thresholds are lowered so that every band compresses while sound plays.
    scene.regler("seuil1", -30);
    scene.regler("seuil2", -30);
    scene.regler("seuil3", -36);
    scene.regler("seuil4", -40);
    // 60 blocks of 512 samples is 30720 samples, 0.64 s at 48 kHz, with 20 window refreshes along
    // the way.
    scene.jouer(60, true, true);
    const auto bruit = scene.rendre();
    verifierImage(bruit, 1.0f);
    enregistrer(bruit, "ecran_bruit_sinus");

    // The plot (screen at 16, 56; plot 46, 34 inside it) must change once
    // sound is playing.
    const juce::Rectangle<int> trace(16 + 46, 56 + 34, 918, 238);
    // The mean summed RGB difference over the plot must exceed 5 levels per pixel.
    EXPECT_GT(differenceMoyenne(silence, bruit, trace), 5.0);

    const auto double_ = scene.rendre(2.0f);
    verifierImage(double_, 2.0f);
    enregistrer(double_, "ecran_bruit_sinus_x2");
}

TEST(RenduEcran, ReglagesParticuliers)
{
    // Each case holds its name, its settings, the band to select, the hovered handle (-1 for none)
    // and whether the sines are played.
    struct Cas
    {
        const char* nom;
        std::vector<std::pair<const char*, float>> reglages;
        int bande;
        int survol;
        bool sinus;
    };
    const Cas cas[] = {
        // Crossovers 1000/1100/1200 become 1000/1500/2250: narrow labels on
        // two rows, the middle handle hovered.
        { "ecran_coupures_serrees_survol",
          { { "coupe1", 1000 }, { "coupe2", 1100 }, { "coupe3", 1200 }, { "seuil2", -30 } }, 1, 1, true },
        { "ecran_linear_phase", { { "phase", 1 } }, 3, -1, false },
        { "ecran_delta_solo", { { "delta", 1 }, { "solo3", 1 }, { "bypass2", 1 }, { "seuil3", -30 } }, 2, -1, true },
    };
    for (const auto& c : cas)
    {
        // Each case gets a new Scene, so no setting carries over from the previous case.
        Scene scene;
        for (const auto& [id, valeur] : c.reglages)
            scene.regler(id, valeur);
        scene.jouer(40, true, c.sinus);
        // The band choice and the hovered handle are set after playing, right before the snapshot.
        scene.editeur->choisirBande(c.bande);
        scene.editeur->ecran->poigneeSurvolee = c.survol;
        const auto image = scene.rendre();
        verifierImage(image, 1.0f);
        enregistrer(image, c.nom);
    }
}

TEST(RenduEcran, StatutAutoEtLien)
{
    Scene scene;
    scene.jouer(20, true, true);
    // The status text is set directly and the member is marked connected, so the link state is
    // drawn.
    scene.editeur->statutAffiche = juce::String::fromUTF8(
        "réglé : grave tenu (−4 dB), voix plus présentes, aigus laissés libres. Clique encore pour revenir.");
    scene.p->membre.connecte = true;
    const auto image = scene.rendre();
    verifierImage(image, 1.0f);
    enregistrer(image, "ecran_statut_auto");

    scene.p->autoReglage.etat = ostrale::autoreglage::erreur;
    scene.editeur->statutAffiche = juce::String::fromUTF8("Auto : le son était trop court pour être analysé.");
    const auto erreur = scene.rendre();
    enregistrer(erreur, "ecran_statut_erreur");
    // The rest state and the disconnection are put back before the scene is destroyed.
    scene.p->autoReglage.etat = ostrale::autoreglage::repos;
    scene.p->membre.connecte = false;
}

TEST(RenduEcran, TempsDUnRepeintComplet)
{
    Scene scene;
    scene.jouer(40, true, true);
    for (float echelle : { 1.0f, 2.0f })
    {
        // This first render is left out of the timing, so building the background cache is not
        // counted.
        scene.rendre(echelle); // builds the cached background at this scale
        constexpr int fois = 20;
        const auto debut = std::chrono::steady_clock::now();
        for (int i = 0; i < fois; ++i)
            scene.rendre(echelle);
        // Mean milliseconds per full editor snapshot over 20 passes.
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - debut).count() / fois;

        // The screen alone, which the timer repaints while sound plays.
        auto& ecran = *scene.editeur->ecran;
        const auto debutEcran = std::chrono::steady_clock::now();
        for (int i = 0; i < fois; ++i)
            ecran.createComponentSnapshot(ecran.getLocalBounds(), true, echelle);
        const double msEcran =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - debutEcran).count() / fois;
        // The window's own drawing (background blit, header, panel, status
        // line) into a reused image, without the children.
        juce::Image cible(juce::Image::ARGB, juce::roundToInt(1040 * echelle), juce::roundToInt(712 * echelle), true);
        const auto debutFond = std::chrono::steady_clock::now();
        for (int i = 0; i < fois; ++i)
        {
            // A new Graphics is made on the same image each pass; the scale transform lets paint
            // work in 1040×712 units.
            juce::Graphics g(cible);
            g.addTransform(juce::AffineTransform::scale(echelle));
            scene.editeur->paint(g);
        }
        const double msFenetre =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - debutFond).count() / fois;
        std::printf("repaint complet à l'échelle %.0f : %.2f ms (écran seul %.2f ms, fenêtre sans ses enfants %.2f ms)\n",
                    echelle, ms, msEcran, msFenetre);
        // The timing is stored as a test property named repeint_ms_x1 or repeint_ms_x2, with two
        // decimals.
        RecordProperty(("repeint_ms_x" + std::to_string((int) echelle)).c_str(), juce::String(ms, 2).toStdString());
    }
}
