// The processor's fixed answers, threads, buses and track name.
#include "processor/FilMesures.h"
#include "processor/MultibandeProcessor.h"
#include "tests/commun/Juce.h"

#include <gtest/gtest.h>

namespace
{
// Checks the processor's fixed host answers, its two background threads with their names and
// network identity, the bus layouts it accepts and the handling of the track name. It also checks
// that a mono preparation sizes the capture buffers and that repeated construction and destruction
// finish. `Processeur2` holds one freshly constructed processor per test.
struct Processeur2 : AvecJuce, ::testing::Test
{
    MultibandeProcessor p;
};
} // namespace

TEST_F(Processeur2, ReponsesFixes)
{
    EXPECT_EQ(p.getName(), "Quorel");
    EXPECT_EQ(p.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE(p.acceptsMidi());
    EXPECT_FALSE(p.producesMidi());
    EXPECT_FALSE(p.isMidiEffect());
    EXPECT_TRUE(p.hasEditor());
    EXPECT_EQ(p.getNumPrograms(), 1);
    EXPECT_EQ(p.getCurrentProgram(), 0);
    EXPECT_EQ(p.getProgramName(0), "Default");
    EXPECT_EQ(p.getBus(true, 0)->getName(), "Entree");
    EXPECT_EQ(p.getBus(false, 0)->getName(), "Sortie");
    EXPECT_EQ(p.getBusCount(true), 1);
    EXPECT_EQ(p.getBusCount(false), 1);
    EXPECT_FALSE(p.canAddBus(true));
    EXPECT_FALSE(p.canRemoveBus(false));
    EXPECT_EQ(p.getLatencySamples(), 0);
}

TEST_F(Processeur2, LesDeuxFilsTournentSousLeurNom)
{
    // Both threads must already be running right after construction, before any `prepareToPlay`.
    EXPECT_TRUE(p.membre.isThreadRunning());
    EXPECT_EQ(p.membre.getThreadName(), "Reseau Ostrale");
    ASSERT_NE(p.filMesures, nullptr);
    EXPECT_TRUE(p.filMesures->isThreadRunning());
    EXPECT_EQ(p.filMesures->getThreadName(), "Quorel mesures");
    EXPECT_EQ(p.membre.plugin, "Quorel");
    EXPECT_EQ(p.membre.role, "plugin");
    EXPECT_EQ(p.membre.version, "1.0.0");
    // The member id is 32 lowercase hexadecimal characters.
    EXPECT_EQ(p.membre.id.length(), 32);
    EXPECT_TRUE(p.membre.id.containsOnly("0123456789abcdef"));
}

TEST_F(Processeur2, RegleDesDispositions)
{
    using Set = juce::AudioChannelSet;
    struct Cas { Set entree, sortie; bool accepte; };
    // Only matching mono→mono or stereo→stereo layouts are accepted. Mixed, disabled, LCR and
    // discrete two-channel sets are refused.
    const Cas cas[] = {
        { Set::stereo(), Set::stereo(), true },   { Set::mono(), Set::mono(), true },
        { Set::mono(), Set::stereo(), false },    { Set::stereo(), Set::mono(), false },
        { Set::disabled(), Set::disabled(), false }, { Set::stereo(), Set::disabled(), false },
        { Set::createLCR(), Set::createLCR(), false }, { Set::discreteChannels(2), Set::discreteChannels(2), false },
    };
    for (const auto& c : cas)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add(c.entree);
        l.outputBuses.add(c.sortie);
        EXPECT_EQ(p.checkBusesLayoutSupported(l), c.accepte) << c.entree.getDescription() << " -> " << c.sortie.getDescription();
    }
}

TEST_F(Processeur2, NomDePiste)
{
    juce::AudioProcessor::TrackProperties t;
    // An empty name on a fresh processor leaves `piste` empty.
    p.updateTrackProperties(t);
    EXPECT_EQ(p.membre.piste, "");
    t.name = "Basse";
    p.updateTrackProperties(t);
    EXPECT_EQ(p.membre.piste, "Basse");
    t.name = {};
    // A later empty name keeps the previous track name rather than clearing it.
    p.updateTrackProperties(t);
    EXPECT_EQ(p.membre.piste, "Basse");
}

TEST_F(Processeur2, PreparationMonoEtCapturesAutoDimensionnees)
{
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add(juce::AudioChannelSet::mono());
    l.outputBuses.add(juce::AudioChannelSet::mono());
    ASSERT_TRUE(p.setBusesLayout(l));
    p.prepareToPlay(44100.0, 256);
    EXPECT_EQ(p.autoReglage.capture.getNumChannels(), 1);
    // Capacity is six seconds at the prepared rate: 6 × 44100 = 264600 samples. The leader's
    // internal Auto gets the same capacity.
    EXPECT_EQ(p.autoReglage.capacite(), 6 * 44100);
    EXPECT_EQ(p.ecouteDuChef.autoInterne.capacite(), 6 * 44100);
    EXPECT_EQ(p.moteur.canaux, 1);
}

TEST(ProcesseurVie, CreerEtDetruireSouventSansFuiteNiBlocage)
{
    initialiserJuce();
    // Twenty short-lived processors, every other one prepared, each destroyed at the end of its
    // iteration. The test passes if construction and destruction always return, since a destructor
    // that failed to stop its threads would hang here.
    for (int i = 0; i < 20; ++i)
    {
        auto p = std::make_unique<MultibandeProcessor>();
        if (i % 2 == 0)
            p->prepareToPlay(48000.0, 128);
    }
    SUCCEED();
}

TEST_F(Processeur2, AnalysesInstalleesDansLesDeuxAutos)
{
    // Both Auto objects must have their analysis callbacks installed at construction.
    EXPECT_TRUE((bool) p.autoReglage.analyse);
    EXPECT_TRUE((bool) p.ecouteDuChef.mesure);
    // The internal Auto measures for the leader.
    EXPECT_TRUE((bool) p.ecouteDuChef.autoInterne.analyse);
}
