// Latency reporting and saved state through the built module.
#include "tests/commun/Hote.h"

#include <gtest/gtest.h>

namespace
{
// Looks a parameter up by its full name; returns nullptr when none matches, without failing the
// test.
juce::AudioProcessorParameter* parametre(juce::AudioPluginInstance& p, const juce::String& nom)
{
    for (auto* param : p.getParameters())
        if (param->getName(100) == nom)
            return param;
    return nullptr;
}

// Runs one block of n silent stereo samples, giving the audio thread a turn to act on a parameter
// change.
void traiterUnBloc(juce::AudioPluginInstance& p, int n = 256)
{
    juce::AudioBuffer<float> tampon(2, n);
    tampon.clear();
    juce::MidiBuffer midi;
    p.processBlock(tampon, midi);
}
} // namespace

TEST(HoteLatence, SelonLaFrequenceEtLaPhase)
{
    struct Cas { double frequence; int lineaire; };
    // Linear-phase latency doubles with the rate, holding near 85 to 93 ms: 4096/48000 ≈ 85.3 ms
    // and 2048/22050 ≈ 92.9 ms.
    const Cas cas[] = { { 44100.0, 4096 }, { 48000.0, 4096 }, { 96000.0, 8192 }, { 22050.0, 2048 }, { 192000.0, 16384 } };
    for (const auto& c : cas)
    {
        auto p = Hote::charger(c.frequence, 512);
        ASSERT_NE(p, nullptr);
        auto* phase = parametre(*p, "Phase");
        ASSERT_NE(phase, nullptr);

        // Phase is set before prepareToPlay, and messages are pumped after it, so the latency read
        // reflects that mode.
        phase->setValueNotifyingHost(0.0f);
        p->prepareToPlay(c.frequence, 512);
        Hote::pomperMessages();
        EXPECT_EQ(p->getLatencySamples(), 0) << c.frequence;
        p->releaseResources();

        phase->setValueNotifyingHost(1.0f);
        p->prepareToPlay(c.frequence, 512);
        Hote::pomperMessages();
        EXPECT_EQ(p->getLatencySamples(), c.lineaire) << c.frequence;
        p->releaseResources();
    }
}

TEST(HoteLatence, UnChangementDePhasePendantLaLectureArriveParLeFilDesMessages)
{
    auto p = Hote::charger();
    ASSERT_NE(p, nullptr);
    auto* phase = parametre(*p, "Phase");
    p->prepareToPlay(48000.0, 512);
    Hote::pomperMessages();
    ASSERT_EQ(p->getLatencySamples(), 0);

    // During playback the new latency needs one processed block and then a message-thread pass
    // before the host sees it.
    phase->setValueNotifyingHost(1.0f);
    traiterUnBloc(*p);
    Hote::pomperMessages(200);
    EXPECT_EQ(p->getLatencySamples(), 4096);

    phase->setValueNotifyingHost(0.0f);
    traiterUnBloc(*p);
    Hote::pomperMessages(200);
    EXPECT_EQ(p->getLatencySamples(), 0);
    p->releaseResources();
}

TEST(HoteEtat, SauveDansUneInstanceRestaureDansUneAutre)
{
    auto a = Hote::charger();
    ASSERT_NE(a, nullptr);
    struct Valeur { const char* nom; float normalise; };
    const Valeur valeurs[] = {
        { "Crossover 2", 0.62f }, { "Phase", 1.0f }, { "Output", 0.3f }, { "Mix", 0.47f }, { "Delta", 1.0f },
        { "Low Threshold", 0.25f }, { "High Mid Ratio", 0.8f }, { "High Attack", 0.1f },
        { "Low Mid Release", 0.9f }, { "High Gain", 0.75f }, { "Low Solo", 1.0f }, { "High Bypass", 1.0f },
    };
    // Each value goes through the host path, so it is in the instance's parameters before the
    // state is saved.
    for (const auto& v : valeurs)
        parametre(*a, v.nom)->setValueNotifyingHost(v.normalise);

    juce::MemoryBlock etat;
    a->getStateInformation(etat);
    ASSERT_GT(etat.getSize(), 9u);

    auto b = Hote::charger();
    ASSERT_NE(b, nullptr);
    b->setStateInformation(etat.getData(), (int) etat.getSize());
    Hote::pomperMessages();

    // Compares the displayed text of every parameter, bypass included, across the two instances.
    for (int i = 0; i < a->getParameters().size(); ++i)
    {
        auto* pa = a->getParameters()[i];
        auto* pb = b->getParameters()[i];
        EXPECT_EQ(pa->getText(pa->getValue(), 100), pb->getText(pb->getValue(), 100)) << pa->getName(100);
    }
    EXPECT_EQ(parametre(*b, "Phase")->getText(parametre(*b, "Phase")->getValue(), 100), "Linear Phase");
}

TEST(HoteEtat, UnBlocCorrompuNeChangeRien)
{
    auto p = Hote::charger();
    ASSERT_NE(p, nullptr);
    parametre(*p, "Low Threshold")->setValueNotifyingHost(0.25f);
    juce::MemoryBlock avant;
    p->getStateInformation(avant);

    juce::Random alea(1234);
    for (int essai = 0; essai < 50; ++essai)
    {
        // Blocks of 0 to 299 random bytes from a fixed seed, so each run feeds the same data,
        // possibly including an empty block.
        juce::MemoryBlock bruit((size_t) alea.nextInt(300));
        alea.fillBitsRandomly(bruit.getData(), bruit.getSize());
        p->setStateInformation(bruit.getData(), (int) bruit.getSize());
    }
    juce::MemoryBlock apres;
    p->getStateInformation(apres);
    // The state saved after all fifty attempts must equal the one saved before them, byte for
    // byte.
    EXPECT_EQ(avant, apres);
}
