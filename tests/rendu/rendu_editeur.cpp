// Renders the editor as users see it, after a second of music-like audio,
// into PNG files in the build tree, at scales 1 and 2.
#include "editor/MultibandeEditor.h"
#include "processor/MultibandeProcessor.h"
#include "tests/commun/FauxChef.h"
#include "tests/commun/Juce.h"
#include "tests/rendu/Comparaison.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <set>

namespace
{

constexpr double frequence = 48000.0;
constexpr int bloc = 512;

class Rendu : public ::testing::Test
{
protected:
    void SetUp() override
    {
        initialiserJuce();
        processeur = std::make_unique<MultibandeProcessor>();
        // Low thresholds, so that every band shows some reduction.
        const float seuils[4] = { -30.0f, -24.0f, -28.0f, -34.0f };
        for (int i = 0; i < 4; ++i)
            fixer("seuil" + juce::String(i + 1), seuils[i]);
        fixer("gain2", 3.0f);
        processeur->prepareToPlay(frequence, bloc);
        nourrir(1.0);
        editeur = std::make_unique<MultibandeEditor>(*processeur);
        actualiser();
    }

    void TearDown() override
    {
        editeur.reset();
        processeur->releaseResources();
        processeur.reset();
    }

    void fixer(const juce::String& id, float plain)
    {
        auto* p = processeur->arbreParametres.getParameter(id);
        p->setValueNotifyingHost(p->convertTo0to1(plain));
    }

    // A kick-like low thump, a bass line, a mid chord and hiss.
    void nourrir(double secondes)
    {
        juce::AudioBuffer<float> tampon(2, bloc);
        juce::MidiBuffer midi;
        juce::Random hasard(42);
        const int blocs = (int) std::ceil(secondes * frequence / bloc);
        for (int b = 0; b < blocs; ++b)
        {
            for (int n = 0; n < bloc; ++n, ++instant)
            {
                const double t = (double) instant / frequence;
                const double battement = std::fmod(t, 0.5);
                const double grosse = 0.8 * std::exp(-battement * 18.0) * std::sin(2.0 * juce::MathConstants<double>::pi * 55.0 * battement);
                const double basse = 0.25 * std::sin(2.0 * juce::MathConstants<double>::pi * 110.0 * t);
                const double accord = 0.12 * (std::sin(2.0 * juce::MathConstants<double>::pi * 440.0 * t)
                                              + std::sin(2.0 * juce::MathConstants<double>::pi * 660.0 * t)
                                              + std::sin(2.0 * juce::MathConstants<double>::pi * 1320.0 * t));
                const double souffle = 0.05 * (hasard.nextDouble() * 2.0 - 1.0);
                const float x = (float) (grosse + basse + accord + souffle);
                tampon.setSample(0, n, x);
                tampon.setSample(1, n, x);
            }
            processeur->processBlock(tampon, midi);
        }
    }

    // Audio between two refreshes, then the refresh itself, a few times.
    void actualiser(int tics = 12)
    {
        for (int t = 0; t < tics; ++t)
        {
            nourrir(0.033);
            editeur->timerCallback();
        }
    }

    void rendre(const juce::String& nom)
    {
        const auto dossier = juce::File(QUOREL_DOSSIER_RENDUS);
        // The renders run in parallel: another one may create it first.
        dossier.createDirectory();
        ASSERT_TRUE(dossier.isDirectory());
        for (const float echelle : { 1.0f, 2.0f })
        {
            const auto image = editeur->createComponentSnapshot(editeur->getLocalBounds(), true, echelle);
            EXPECT_EQ(image.getWidth(), juce::roundToInt(1040 * echelle)) << nom;
            EXPECT_EQ(image.getHeight(), juce::roundToInt(712 * echelle)) << nom;
            verifierNonVide(image, nom);

            const auto fichier = dossier.getChildFile(nom + (echelle > 1.0f ? "@2x" : "") + ".png");
            fichier.deleteFile();
            juce::FileOutputStream sortie(fichier);
            ASSERT_TRUE(sortie.openedOk()) << fichier.getFullPathName();
            juce::PNGImageFormat png;
            ASSERT_TRUE(png.writeImageToStream(image, sortie)) << fichier.getFullPathName();
            comparerAReference(image, nom + (echelle > 1.0f ? "@2x" : ""));
        }
    }

    // A drawn window has many colours in every part: the screen, the band
    // panel and the global controls.
    static void verifierNonVide(const juce::Image& image, const juce::String& nom)
    {
        const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readOnly);
        const int w = image.getWidth();
        const int h = image.getHeight();
        const juce::Rectangle<int> zones[] = {
            { 0, 0, w, h }, { 0, 0, w, h / 2 }, { 0, h / 2, w * 3 / 4, h / 2 }, { w * 3 / 4, h / 2, w / 4, h / 2 },
        };
        for (const auto& z : zones)
        {
            std::set<juce::uint32> couleurs;
            for (int y = z.getY(); y < z.getBottom(); y += 3)
                for (int x = z.getX(); x < z.getRight(); x += 3)
                    couleurs.insert(pixels.getPixelColour(x, y).getARGB());
            EXPECT_GT(couleurs.size(), 50u) << nom << " " << z.toString();
        }
    }

    std::unique_ptr<MultibandeProcessor> processeur;
    std::unique_ptr<MultibandeEditor> editeur;
    juce::int64 instant = 0;
};

} // namespace

TEST_F(Rendu, ParDefaut)
{
    rendre("defaut");
}

TEST_F(Rendu, BandeTroisChoisie)
{
    editeur->choisirBande(3);
    actualiser();
    rendre("bande3");
}

TEST_F(Rendu, SoloActif)
{
    editeur->choisirBande(1);
    fixer("solo2", 1.0f);
    actualiser();
    rendre("solo");
}

TEST_F(Rendu, DeltaActif)
{
    fixer("delta", 1.0f);
    actualiser();
    rendre("delta");
}

TEST_F(Rendu, LinearPhase)
{
    fixer("phase", 1.0f);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    actualiser(40);
    rendre("linear-phase");
}

// The status line names the leader while the member is connected, and drops
// it once the leader has gone.
TEST_F(Rendu, RelieAuChef)
{
    auto chef = std::make_unique<FauxChef>(ostrale::reseau::portDeBase());
    ASSERT_TRUE(chef->accepter());
    ASSERT_TRUE(pomperJusqua([this] { return processeur->membre.connecte.load(); }));
    actualiser();
    rendre("relie");

    chef.reset(); // no longer listening either, so the member finds no one
    ASSERT_TRUE(pomperJusqua([this] { return ! processeur->membre.connecte.load(); }));
    actualiser();
    rendre("delie");
}
