// The processor's block driver: chunks, meters, output ring, snapshot, latency.
#include "processor/MultibandeProcessor.h"
#include "tests/commun/Juce.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// Each test gets a new fixture, so each test starts from a processor prepared in stereo at 48 kHz
// with 512-sample blocks, and from an empty MIDI buffer that every call in that test reuses.
struct Blocs : AvecJuce, ::testing::Test
{
    void SetUp() override
    {
        initialiserJuce();
        // Stereo is the default here; the mono test calls preparer again with one channel to
        // replace this layout.
        preparer(2);
    }

    void preparer(int canaux)
    {
        juce::AudioProcessor::BusesLayout l;
        const auto set = canaux == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        l.inputBuses.add(set);
        l.outputBuses.add(set);
        // The layout is set before prepareToPlay so that preparation sees the chosen channel
        // count; an ASSERT inside this void helper returns from the helper only, not from the
        // test.
        ASSERT_TRUE(p.setBusesLayout(l));
        p.prepareToPlay(48000.0, 512);
    }

    void regler(const juce::String& id, float brut)
    {
        auto* param = p.arbreParametres.getParameter(id);
        // The plain value, in the parameter's own unit, is mapped to the normalised 0..1 range and
        // sent through the notifying path, as host automation would send it.
        param->setValueNotifyingHost(param->convertTo0to1(brut));
    }

    juce::AudioBuffer<float> sinus(int canaux, int n, float amplitude, double hz = 1000.0)
    {
        juce::AudioBuffer<float> b(canaux, n);
        for (int c = 0; c < canaux; ++c)
            for (int i = 0; i < n; ++i)
                b.setSample(c, i, amplitude * (float) std::sin(2.0 * juce::MathConstants<double>::pi * hz * (i + c * 7) / 48000.0));
        return b;
    }

    MultibandeProcessor p;
    juce::MidiBuffer midi;
};
} // namespace

TEST_F(Blocs, UnLongBlocAvanceAnneauEtCompteurs)
{
    // 2500 samples is more than the 512 prepared for, yet the position and the reduction sample
    // count must both grow by the whole 2500.
    auto b = sinus(2, 2500, 0.5f);
    const int avant = p.positionSpectre.load();
    p.processBlock(b, midi);
    EXPECT_EQ(p.positionSpectre.load(), avant + 2500);
    EXPECT_EQ(p.compteurs.reduction.lire().echantillons, 2500);
    // The ring holds the mean of the two processed channels.
    for (int i : { 0, 1023, 1024, 2499 })
        EXPECT_EQ(p.anneauSpectre[(avant + i) & 8191].load(), (b.getSample(0, i) + b.getSample(1, i)) * 0.5f) << i;
}

TEST_F(Blocs, UnBlocVideNeChangeRien)
{
    juce::AudioBuffer<float> vide(2, 0);
    // A phase change is pending, but an empty block must neither start it nor move the ring
    // position or the sample count.
    regler("phase", 1.0f);
    const int latence = p.latenceEnAttente.load();
    p.processBlock(vide, midi);
    EXPECT_EQ(p.positionSpectre.load(), 0);
    EXPECT_EQ(p.compteurs.reduction.lire().echantillons, 0);
    EXPECT_EQ(p.latenceEnAttente.load(), latence);
}

// With a mono layout and a three-channel buffer, channel 0 goes straight into the ring with no
// averaging, and channels 1 and 2, which lie outside the layout, come out silent.
TEST_F(Blocs, EnMonoLAnneauRecoitLesEchantillonsEtLesCanauxEnTropSontTus)
{
    preparer(1);
    auto b = sinus(3, 300, 0.25f);
    p.processBlock(b, midi);
    for (int i = 0; i < 300; i += 37)
        EXPECT_EQ(p.anneauSpectre[i].load(), b.getSample(0, i));
    EXPECT_EQ(b.getMagnitude(1, 0, 300), 0.0f);
    EXPECT_EQ(b.getMagnitude(2, 0, 300), 0.0f);
}

TEST_F(Blocs, SeuilDuDernierSonEtNiveauDEntree)
{
    juce::AudioBuffer<float> b(2, 64);
    b.clear();
    // The level meter keeps the magnitude, so -0.0011 reads as 0.0011; 0.001 is not enough to set
    // dernierSon, while 0.0011 is.
    b.setSample(1, 10, 0.001f);
    p.processBlock(b, midi);
    EXPECT_EQ(p.compteurs.dernierSon.load(), 0.0);
    EXPECT_EQ(p.compteurs.niveauEntree.load(), 0.001f);

    b.setSample(1, 10, -0.0011f);
    p.processBlock(b, midi);
    EXPECT_GT(p.compteurs.dernierSon.load(), 0.0);
    EXPECT_EQ(p.compteurs.niveauEntree.load(), 0.0011f);
}

TEST_F(Blocs, LeContournementDuHoteNeMesurePasLEntreeMaisGardeLAnneau)
{
    auto b = sinus(2, 512, 0.8f);
    // The host bypass leaves both input meters untouched, but still advances the ring by 512 and
    // counts the 512 samples.
    p.processBlockBypassed(b, midi);
    EXPECT_EQ(p.compteurs.dernierSon.load(), 0.0);
    EXPECT_EQ(p.compteurs.niveauEntree.load(), 0.0f);
    EXPECT_EQ(p.positionSpectre.load(), 512);
    EXPECT_EQ(p.compteurs.reduction.lire().echantillons, 512);
}

TEST_F(Blocs, LeCompteurDeLAnneauRepartDeZeroApres2Puissance30)
{
    // Starting at 2^30 − 10, the sample at offset 9 lands on 0x3FFFFFFF & 8191 = 8191. The sample
    // at offset 10 reaches 2^30, which wraps to 0. So after 20 samples the position reads 10.
    p.positionSpectre = 0x3FFFFFFF - 9;
    auto b = sinus(2, 20, 0.5f);
    p.processBlock(b, midi);
    EXPECT_EQ(p.positionSpectre.load(), 10);
    EXPECT_EQ(p.anneauSpectre[0].load(), (b.getSample(0, 10) + b.getSample(1, 10)) * 0.5f);
    EXPECT_EQ(p.anneauSpectre[8191].load(), (b.getSample(0, 9) + b.getSample(1, 9)) * 0.5f);
}

TEST_F(Blocs, UnChangementDePhaseNeSeSignaleQuUneFois)
{
    ASSERT_EQ(p.latenceEnAttente.load(), 0);
    regler("phase", 1.0f);
    auto b = sinus(2, 128, 0.1f);
    p.processBlock(b, midi);
    // The processing thread only records the new latency of 4096 samples; the host-visible value
    // changes once the message loop has run.
    EXPECT_EQ(p.latenceEnAttente.load(), 4096);
    EXPECT_EQ(p.getLatencySamples(), 0) << "the host hears of it on the message thread only";
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_EQ(p.getLatencySamples(), 4096);
    EXPECT_EQ(p.latenceActuelle(), 4096);
}

TEST_F(Blocs, InstantaneArrondiAuxPas)
{
    // Raw values written behind the framework's back, as a host's odd value would land.
    p.paramCoupures[0]->store(120.5f);
    p.paramAttaques[1]->store(0.25f);
    p.paramSortie->store(-0.25f);
    p.paramMix->store(99.5f);
    p.paramRatios[2]->store(3.14159f);
    p.paramSeuils[3]->store(-12.35f);
    p.paramSolos[0]->store(0.5f);
    p.paramBypass[1]->store(0.51f);
    p.paramPhase->store(0.5f);
    // The expected values trace the rounding to each step: 120.5→121, 0.25→0.3, -0.25→-0.3,
    // 99.5→100, 3.14159→3.14, -12.35→-12.4. The flags turn true only above one half (0.5 false,
    // 0.51 true), and phase 0.5 gives 0.
    const auto s = p.prendreInstantane();
    EXPECT_EQ(s.coupures[0], 121.0f);
    EXPECT_EQ(s.bandes[1].attaque, 0.3f);
    EXPECT_EQ(s.sortie, -0.3f);
    EXPECT_EQ(s.mix, 100.0f);
    EXPECT_EQ(s.bandes[2].ratio, 3.14f);
    EXPECT_EQ(s.bandes[3].seuil, -12.4f);
    EXPECT_FALSE(s.bandes[0].solo);
    EXPECT_TRUE(s.bandes[1].bypass);
    EXPECT_EQ(s.phase, 0);
}

TEST_F(Blocs, InstantaneParDefautEgaleLesReglagesParDefaut)
{
    const auto s = p.prendreInstantane();
    // A default-constructed Instantane holds the defaults, so a snapshot of untouched parameters
    // must match it; the solo and bypass flags are not compared here.
    const Instantane d;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(s.coupures[i], d.coupures[i]);
    for (int b = 0; b < 4; ++b)
    {
        EXPECT_EQ(s.bandes[b].seuil, d.bandes[b].seuil);
        EXPECT_EQ(s.bandes[b].ratio, d.bandes[b].ratio);
        EXPECT_EQ(s.bandes[b].attaque, d.bandes[b].attaque);
        EXPECT_EQ(s.bandes[b].relache, d.bandes[b].relache);
        EXPECT_EQ(s.bandes[b].gain, d.bandes[b].gain);
    }
    EXPECT_EQ(s.phase, d.phase);
    EXPECT_EQ(s.sortie, d.sortie);
    EXPECT_EQ(s.mix, d.mix);
    EXPECT_EQ(s.delta, d.delta);
}

TEST_F(Blocs, EntreeInvalideNeDonneJamaisUneSortieInvalide)
{
    // Band 2 is made to compress while NaN, infinity and 1e7 arrive at samples 5, 6 and 7.
    regler("seuil2", -30.0f);
    auto b = sinus(2, 1024, 0.5f);
    b.setSample(0, 5, std::numeric_limits<float>::quiet_NaN());
    b.setSample(1, 6, std::numeric_limits<float>::infinity());
    b.setSample(0, 7, 1e7f);
    p.processBlock(b, midi);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 1024; ++i)
        {
            const float y = b.getSample(c, i);
            ASSERT_TRUE(std::isfinite(y)) << c << " " << i;
            // Each output sample must be exactly zero or a normal float, which rules out NaN,
            // infinity and denormals.
            ASSERT_TRUE(y == 0.0f || std::fpclassify(y) == FP_NORMAL) << c << " " << i;
        }
    // This block filled ring entries 0..1023 from position 0, and those entries must be finite as
    // well.
    for (int i = 0; i < 1024; ++i)
        ASSERT_TRUE(std::isfinite(p.anneauSpectre[i].load()));
}
