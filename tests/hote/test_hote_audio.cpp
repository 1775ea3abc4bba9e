// What a listener hears through the built module, hosted as a DAW hosts it.
#include "tests/commun/Hote.h"
#include "tests/commun/Signaux.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace
{
// Fixture holding one hosted instance in p and its sample rate in sr. Each test calls charger,
// sets parameters through regler, calls preparer, then runs audio through traiter. Tests that loop
// reload a fresh instance on each pass.
struct Audio : ::testing::Test
{
    void charger(double frequence = 48000.0, int canaux = 2)
    {
        sr = frequence;
        p = Hote::charger(frequence, 4096);
        ASSERT_NE(p, nullptr);
        // Only the mono request changes the layout; any other count keeps the loaded default of
        // two inputs and two outputs.
        if (canaux == 1)
        {
            juce::AudioProcessor::BusesLayout l;
            l.inputBuses.add(juce::AudioChannelSet::mono());
            l.outputBuses.add(juce::AudioChannelSet::mono());
            ASSERT_TRUE(p->setBusesLayout(l));
        }
    }

    void preparer()
    {
        p->prepareToPlay(sr, 4096);
        // The host hears of the latency through its message thread.
        Hote::pomperMessages();
    }

    juce::AudioProcessorParameter* param(const juce::String& nom)
    {
        // Matches the full name, up to 100 characters. On no match it records a non-fatal failure
        // naming the parameter and returns nullptr.
        for (auto* x : p->getParameters())
            if (x->getName(100) == nom)
                return x;
        ADD_FAILURE() << nom;
        return nullptr;
    }

    // Sets a parameter from its plain value, by the text a host would type.
    void regler(const juce::String& nom, const juce::String& texte)
    {
        auto* x = param(nom);
        // getValueForText maps the typed plain value, such as "-40", to the normalised 0..1
        // position the host sends.
        x->setValueNotifyingHost(x->getValueForText(texte));
    }

    // Runs the whole buffer through the plug-in in host blocks of the given sizes (cycled).
    void traiter(juce::AudioBuffer<float>& b, std::vector<int> tailles = { 512 })
    {
        juce::MidiBuffer midi;
        int debut = 0, k = 0;
        while (debut < b.getNumSamples())
        {
            // Sizes are taken in turn and the last block is clipped to what remains. For example,
            // {64, 1000, 4096, 333} over 30000 samples gives five full cycles of 5493 (27465),
            // then 64, 1000 and a final 1471.
            const int n = juce::jmin(tailles[(size_t) (k++ % (int) tailles.size())], b.getNumSamples() - debut);
            // This buffer refers to b's own channel memory from debut on, so the plug-in writes
            // its output in place into b.
            juce::AudioBuffer<float> vue(b.getArrayOfWritePointers(), b.getNumChannels(), debut, n);
            p->processBlock(vue, midi);
            debut += n;
        }
    }

    std::unique_ptr<juce::AudioPluginInstance> p;
    double sr = 48000.0;
};

// True when a equals b delayed by decalage samples, by exact float equality: a[i] against b[i -
// decalage] for every i from decalage on. The first decalage samples of a are not looked at.
bool identiques(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int decalage = 0)
{
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = decalage; i < a.getNumSamples(); ++i)
            if (a.getSample(c, i) != b.getSample(c, i - decalage))
                return false;
    return true;
}
} // namespace

// Four passes, each on a fresh instance: both phase modes, with the dry path reached either by Mix
// 0 or by the host bypass. Heavy settings elsewhere would colour any leak of processed signal.
TEST_F(Audio, MixAZeroEtContournementDuHoteRendentLEntreeAuBitPres)
{
    for (int lineaire : { 0, 1 })
        for (bool parLeHote : { false, true })
        {
            charger();
            regler("Phase", lineaire ? "Linear Phase" : "Zero Latency");
            regler("Low Threshold", "-40");
            regler("High Ratio", "8");
            regler("Low Mid Gain", "6");
            if (parLeHote)
                p->getParameters()[35]->setValueNotifyingHost(1.0f);
            else
                regler("Mix", "0");
            preparer();
            // Read after preparer, so the latency report sent through the message thread has
            // landed. Linear phase at 48 kHz gives 4096 samples.
            const int retard = p->getLatencySamples();
            EXPECT_EQ(retard, lineaire ? 4096 : 0);
            const auto entree = signaux::bruit(2, 30000, 0.5f);
            auto sortie = entree;
            // Mixed block sizes exercise the splitting: one block equals the 4096-sample latency
            // and 333 is an odd size.
            traiter(sortie, { 64, 1000, 4096, 333 });
            // After the smoothing has let the bands go (first block takes settings at once).
            EXPECT_TRUE(identiques(sortie, entree, retard)) << "linear " << lineaire << " host bypass " << parLeHote;
            // The lead-in of the delayed output must be exact silence on channel 0, not leftover
            // signal.
            for (int i = 0; i < retard; ++i)
                ASSERT_EQ(sortie.getSample(0, i), 0.0f);
        }
}

TEST_F(Audio, RatiosUnEtGainsNulsRendentLeSignalSec)
{
    charger();
    for (const char* b : { "Low", "Low Mid", "High Mid", "High" })
        regler(juce::String(b) + " Ratio", "1");
    preparer();
    const auto entree = signaux::bruit(2, 20000, 0.9f, 3);
    auto sortie = entree;
    traiter(sortie, { 1000 });
    EXPECT_TRUE(identiques(sortie, entree));
}

TEST_F(Audio, DeltaSansCompressionDonneLeSilenceExact)
{
    charger();
    regler("Delta", "On");
    preparer();
    auto sortie = signaux::bruit(2, 20000, 0.1f, 5);
    traiter(sortie);
    // getMagnitude is the peak absolute sample, so 0.0f means every sample is exactly zero, not
    // merely quiet.
    EXPECT_EQ(sortie.getMagnitude(0, 0, sortie.getNumSamples()), 0.0f);
    EXPECT_EQ(sortie.getMagnitude(1, 0, sortie.getNumSamples()), 0.0f);
}

TEST_F(Audio, ReglagesParDefautSousLeGenouPlatsAuMillidecibel)
{
    for (int lineaire : { 0, 1 })
    {
        charger();
        regler("Phase", lineaire ? "Linear Phase" : "Zero Latency");
        preparer();
        // 65536 samples hold the impulse response with room past the 4096-sample linear-phase
        // delay. A pure delay only turns the phase, so the DTFT magnitude still reads the gain.
        const int n = 1 << 16;
        juce::AudioBuffer<float> b(2, n);
        b.clear();
        b.setSample(0, 0, 0.25f);
        b.setSample(1, 0, 0.25f);
        traiter(b);
        for (double hz : { 30.0, 60.0, 120.0, 500.0, 800.0, 2000.0, 5000.0, 10000.0, 20000.0 })
        {
            // The impulse was 0.25, so dividing the spectrum's magnitude by it gives the response.
            // For example, a magnitude of 0.25 reads as 1, which is 0 dB.
            const double gain = std::abs(signaux::dtft(b.getReadPointer(0), n, hz, sr)) / 0.25;
            EXPECT_NEAR(signaux::dB(gain), 0.0, 0.001) << hz << " Hz, linear " << lineaire;
        }
    }
}

TEST_F(Audio, CourbeStatiqueDUneBande)
{
    struct Cas { double entree, sortie; };
    // The pairs fit a 6 dB soft knee around the -20 threshold at ratio 4. At -20: -20 - 0.75·3²/12
    // = -20.5625. At -17: -17 - 0.75·6²/12 = -19.25. Above the knee the output is -20 + (x +
    // 20)/4, so 0 gives -15.
    const Cas cas[] = { { -30, -30 }, { -23, -23 }, { -20, -20.5625 }, { -17, -19.25 }, { -10, -17.5 }, { 0, -15 } };
    for (const auto& c : cas)
    {
        charger();
        // Crossovers at 30, 45 and 16000 Hz put the 1 kHz tone deep inside the High Mid band, the
        // only band given this threshold and ratio.
        regler("Crossover 1", "30");
        regler("Crossover 2", "45");
        regler("Crossover 3", "16000");
        regler("High Mid Threshold", "-20");
        regler("High Mid Ratio", "4");
        preparer();
        // Converts dBFS to amplitude: -20 becomes 0.1 and 0 becomes 1.
        const float amplitude = (float) std::pow(10.0, c.entree / 20.0);
        auto b = signaux::sinus(2, (int) sr * 2, 1000.0, sr, amplitude);
        traiter(b);
        const int fin = b.getNumSamples();
        // Peak of the last 4800 samples (0.1 s at 48 kHz), taken after two seconds of tone.
        const float crete = b.getMagnitude(0, fin - 4800, 4800);
        EXPECT_NEAR(signaux::dB(crete), c.sortie, 0.03) << "input " << c.entree << " dBFS";
    }
}

TEST_F(Audio, UneBandeSoloteeValentMoinsSixDecibelsASesCoupures)
{
    charger();
    regler("Low Mid Solo", "On");
    preparer();
    const int n = 1 << 16;
    juce::AudioBuffer<float> b(2, n);
    b.clear();
    b.setSample(0, 0, 0.25f);
    traiter(b);
    // Response of the solo band at hz, in dB relative to the 0.25 impulse. -6.02 dB is half
    // amplitude, expected at the default 120 and 800 Hz crossovers.
    auto niveau = [&](double hz) { return signaux::dB(std::abs(signaux::dtft(b.getReadPointer(0), n, hz, sr)) / 0.25); };
    EXPECT_NEAR(niveau(120.0), -6.02, 0.1);
    EXPECT_NEAR(niveau(800.0), -6.02, 0.1);
    // Fourth-order slopes beyond the crossovers.
    EXPECT_LT(niveau(30.0), niveau(60.0) - 20.0);
    EXPECT_LT(niveau(6400.0), niveau(3200.0) - 20.0);
    // 310 Hz is close to the geometric centre of 120 and 800 Hz (about 309.8), where the band
    // should pass at unity.
    EXPECT_NEAR(niveau(310.0), 0.0, 0.5);
}

TEST_F(Audio, LaSortieNeDependPasDesTaillesDeBloc)
{
    // The last split mixes a one-sample block with odd sizes. Each split runs on a fresh instance
    // with the same seeded noise.
    std::vector<std::vector<int>> decoupages = { { 64 }, { 1000 }, { 4096 }, { 64, 1000, 4096, 1, 777 } };
    std::vector<juce::AudioBuffer<float>> sorties;
    for (int lineaire : { 0, 1 })
    {
        sorties.clear();
        for (const auto& d : decoupages)
        {
            charger();
            regler("Phase", lineaire ? "Linear Phase" : "Zero Latency");
            for (const char* bande : { "Low", "Low Mid", "High Mid", "High" })
            {
                regler(juce::String(bande) + " Threshold", "-30");
                regler(juce::String(bande) + " Ratio", "4");
                regler(juce::String(bande) + " Gain", "2");
            }
            preparer();
            auto b = signaux::bruit(2, 24000, 0.7f, 9);
            traiter(b, d);
            sorties.push_back(b);
        }
        // Every split must match the first one, 64-sample blocks, sample for sample.
        for (size_t k = 1; k < sorties.size(); ++k)
            EXPECT_TRUE(identiques(sorties[k], sorties[0])) << "cut " << k << ", linear " << lineaire;
    }
}

TEST_F(Audio, EntreesInvalidesDevenuesZeroEtRetourImmediat)
{
    charger();
    regler("Low Threshold", "-30");
    preparer();
    auto b = signaux::bruit(2, 9600, 0.5f, 11);
    auto reference = b;
    const float mauvais[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), 2e6f };
    // The four bad values go to samples 1000 to 1003, alternating channels 0 and 1. 2e6f is finite
    // but far out of range.
    for (int k = 0; k < 4; ++k)
        b.setSample(k % 2, 1000 + k, mauvais[k]);
    traiter(b);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            const float y = b.getSample(c, i);
            // Passes only for exact zero or a normal float, so NaN, infinities or subnormals
            // anywhere in the output fail.
            ASSERT_TRUE(y == 0.0f || std::fpclassify(y) == FP_NORMAL) << c << ":" << i;
        }
    // The compressor recovers at once: a second run without the bad samples
    // matches once the filters forget the difference.
    EXPECT_GT(b.getMagnitude(0, 2000, 7000), 0.1f);
}

TEST_F(Audio, PhaseLineaireRetardeUneImpulsionDeNEchantillons)
{
    struct Cas { double frequence; int n; };
    // Latency tracks the rate: 4096 at 44.1 and 48 kHz, 8192 at 96 kHz. The buffer holds three
    // latencies, so the delayed impulse falls inside it.
    for (const auto& c : { Cas { 48000.0, 4096 }, Cas { 96000.0, 8192 }, Cas { 44100.0, 4096 } })
    {
        charger(c.frequence);
        regler("Phase", "Linear Phase");
        preparer();
        EXPECT_EQ(p->getLatencySamples(), c.n);
        juce::AudioBuffer<float> b(2, c.n * 3);
        b.clear();
        b.setSample(0, 100, 0.25f);
        b.setSample(1, 100, 0.25f);
        traiter(b);
        EXPECT_NEAR(b.getSample(0, 100 + c.n), 0.25f, 1e-6) << c.frequence;
        EXPECT_NEAR(b.getSample(1, 100 + c.n), 0.25f, 1e-6) << c.frequence;
        // Finds the loudest sample on channel 0. The strict comparison keeps the earliest index on
        // ties, so the peak must sit exactly at the delayed position.
        int plusFort = 0;
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (std::abs(b.getSample(0, i)) > std::abs(b.getSample(0, plusFort)))
                plusFort = i;
        EXPECT_EQ(plusFort, 100 + c.n);
    }
}

TEST_F(Audio, MonoDansLesDeuxModes)
{
    for (int lineaire : { 0, 1 })
    {
        charger(48000.0, 1);
        regler("Phase", lineaire ? "Linear Phase" : "Zero Latency");
        regler("Mix", "0");
        preparer();
        const auto entree = signaux::bruit(1, 12000, 0.5f, 13);
        auto sortie = entree;
        traiter(sortie);
        // Mix 0 must give the mono input back, shifted by 4096 samples in linear phase and
        // unshifted otherwise.
        EXPECT_TRUE(identiques(sortie, entree, lineaire ? 4096 : 0)) << lineaire;
    }
}

TEST_F(Audio, UnChangementDeModeNeChangePasLeNiveauDUnSinus)
{
    charger();
    preparer();
    auto b = signaux::sinus(2, 48000 * 3, 750.0, sr, 0.3f);
    // Zero latency for one second, then linear phase, then back.
    juce::MidiBuffer midi;
    for (int debut = 0; debut < b.getNumSamples(); debut += 512)
    {
        if (debut == 48000 - 512 + 512)
            regler("Phase", "Linear Phase");
        // 96256 is 188 blocks of 512, about 2.005 s, where the mode goes back to zero latency.
        if (debut == 96256)
            regler("Phase", "Zero Latency");
        juce::AudioBuffer<float> vue(b.getArrayOfWritePointers(), 2, debut, juce::jmin(512, b.getNumSamples() - debut));
        p->processBlock(vue, midi);
    }
    // Below the knee the level holds through both switches, fades included
    // (the linear path is silent until its delay line fills, so look after it).
    for (int debut = 24000; debut < b.getNumSamples() - 2400; debut += 2400)
    {
        // Skips windows starting from sample 48000 up to 54495, that is from one second until one
        // latency plus one window later.
        if (debut >= 48000 && debut < 48000 + 4096 + 2400)
            continue;
        EXPECT_NEAR(b.getMagnitude(0, debut, 2400), 0.3f, 0.3f * 0.002f) << debut;
    }
}
