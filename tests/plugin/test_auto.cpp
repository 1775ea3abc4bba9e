// The automatic setting: its state machine driven by synthetic blocks and
// direct timer ticks with fake analyses, the capture rules, and applying and
// undoing settings on the processor's parameters.
#include "autosettings/Analyse.h"
#include "autosettings/Auto.h"
#include "network/Json.h"
#include "processor/MultibandeProcessor.h"
#include "tests/commun/Juce.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <stdexcept>
#include <system_error>
#include <thread>

using namespace ostrale::autoreglage;

namespace
{
// The two arguments of an analysis besides its sample rate.
using Enregistrement = const juce::AudioBuffer<float>&;
using Abandon = const std::atomic<bool>&;

// Status texts as statut() must return them, character for character; any change of wording in
// Auto has to be made here too.
const juce::String pasPret = juce::String::fromUTF8("Auto : le plugin n'est pas encore prêt : relance la lecture.");
const juce::String rienEntendu = juce::String::fromUTF8(
    "Auto : je n'ai rien entendu : lance la lecture d'un passage où ta piste joue, puis clique sur Auto.");
const juce::String calculEchoue = juce::String::fromUTF8("Auto : le calcul a échoué.");

// A square wave of ±amplitude on every channel, so each channel's peak magnitude is exactly
// `amplitude`, even for a block of two samples.
juce::AudioBuffer<float> bloc(int canaux, int n, float amplitude)
{
    juce::AudioBuffer<float> b(canaux, n);
    for (int c = 0; c < canaux; ++c)
        for (int i = 0; i < n; ++i)
            b.setSample(c, i, (i % 2 == 0 ? amplitude : -amplitude));
    return b;
}

// A small rate keeps the recordings short: 6 s are 6000 samples, 2 s 2000.
constexpr double frequenceEssai = 1000.0;

// Each test gets a real processor, whose parameter tree receives the settings, and an Auto whose
// clock is `maintenant`, so time only moves when a test assigns it.
struct AutoTest : AvecJuce, ::testing::Test
{
    AutoTest()
    {
        a.horloge = [this] { return maintenant; };
        // By default the analysis returns an empty Resultat, which ends in `applique` with no
        // parameter moved.
        a.analyse = [](Enregistrement, double, Abandon) { return Resultat {}; };
    }

    juce::AudioProcessorValueTreeState& arbre() { return processeur.arbreParametres; }

    // The raw value the tree holds, in the parameter's own units, used to compare values before
    // and after an apply or an undo.
    float brut(const juce::String& id) { return arbre().getRawParameterValue(id)->load(); }

    // Feeds one block through capturer, the way the audio thread does.
    void nourrir(int echantillons, float amplitude = 0.5f, int canaux = 2)
    {
        const auto b = bloc(canaux, echantillons, amplitude);
        a.capturer(b);
    }

    // The worker is real: wait for it the way the 100 ms tick would.
    void attendreTravailleur()
    {
        // Polls at most 10000 times with 1 ms sleeps (about 10 s); the assertion then fails the
        // test instead of letting it hang.
        for (int i = 0; i < 10000 && ! a.calculTermine.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(a.calculTermine.load());
    }

    // Press, fill the recording, tick into the computation, let the worker
    // finish and tick once more.
    void executer()
    {
        // The press must start listening before any audio is fed, because capturer records nothing
        // outside `ecoute`.
        a.appuyer(arbre());
        ASSERT_EQ(a.etat.load(), ecoute);
        // Filling the whole capacity lets the next tick end the listening without waiting for the
        // time limit.
        nourrir(a.capacite());
        a.timerCallback();
        // When the worker could not be started the tick has already left `calcul` (to `erreur`),
        // and there is nothing to wait for.
        if (a.etat.load() != calcul)
            return;
        attendreTravailleur();
        a.timerCallback();
    }

    MultibandeProcessor processeur;
    Auto a;
    double maintenant = 1000.0;
};

// Counts the host gestures each parameter receives.
struct CompteurGestes : juce::AudioProcessorListener
{
    // Only gesture begins and ends are counted, per parameter index; the other callbacks are
    // required by the interface and do nothing.
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int i) override { ++debuts[i]; }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int i) override { ++fins[i]; }
    std::map<int, int> debuts, fins;
};
} // namespace

// Each case gives an analysis, whether starting the worker thread throws, the expected final state
// and status, and the parameters that must move; every other watched parameter must keep its
// value.
TEST_F(AutoTest, IssuesDuCalcul)
{
    using Analyse = std::function<Resultat(Enregistrement, double, Abandon)>;
    const juce::String resume = juce::String::fromUTF8("Crêtes tenues");
    struct Cas
    {
        const char* nom;
        Analyse analyse;
        bool filImpossible;
        int etatFinal;
        juce::String statut;
        std::map<juce::String, float> attendus; // parameters that must have moved
    };
    const Cas cas[] = {
        { "instantanee",
          [resume](Enregistrement, double, Abandon) {
              return Resultat { { { "seuil1", -20.0f }, { "ratio1", 3.0f } }, resume, {} };
          },
          false, applique, resume, { { "seuil1", -20.0f }, { "ratio1", 3.0f } } },
        { "leve une exception",
          [](Enregistrement, double, Abandon) -> Resultat { throw std::runtime_error("x"); }, false, erreur,
          calculEchoue, {} },
        { "rend une erreur",
          [](Enregistrement, double, Abandon) {
              // A Resultat carrying an error is not applied, even with settings in it: the status
              // becomes the error text with "Auto : " in front and a full stop at the end, and the
              // summary is ignored.
              return Resultat { { { "seuil1", -20.0f } }, "ignore",
                                juce::String::fromUTF8("je n'entends presque rien : lance un passage où le mix joue") };
          },
          false, erreur,
          juce::String::fromUTF8("Auto : je n'entends presque rien : lance un passage où le mix joue."), {} },
        { "identifiant inconnu",
          [](Enregistrement, double, Abandon) {
              // An ID the tree does not know is skipped without failing the rest: gain2 is still
              // set, and only it is kept for the undo.
              return Resultat { { { "inconnu", 1.0f }, { "gain2", 3.5f } }, "ok", {} };
          },
          false, applique, "ok", { { "gain2", 3.5f } } },
        { "rien a regler",
          [](Enregistrement, double, Abandon) { return Resultat { {}, "rien", {} }; }, false, applique,
          "rien", {} },
        { "hors plage ramenee au bord",
          [](Enregistrement, double, Abandon) {
              // Out-of-range values are clamped to the parameter's range: a threshold of -500
              // lands on -60 and a gain of 99 on 12.
              return Resultat { { { "seuil3", -500.0f }, { "gain3", 99.0f } }, "bords", {} };
          },
          false, applique, "bords", { { "seuil3", -60.0f }, { "gain3", 12.0f } } },
        { "fil impossible a creer", [](Enregistrement, double, Abandon) { return Resultat {}; }, true, erreur,
          calculEchoue, {} },
    };

    const char* const surveilles[] = { "seuil1", "ratio1", "gain2", "seuil3", "gain3" };
    for (const auto& c : cas)
    {
        SCOPED_TRACE(c.nom);
        a.preparer(frequenceEssai, 2);
        a.analyse = c.analyse;
        // Thread creation is made to throw std::system_error, as starting a std::thread can; the
        // tick must turn this into `erreur` with the computation-failed status.
        if (c.filImpossible)
            a.creerFil = [](std::function<void()>) -> std::thread
            { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)); };
        std::map<juce::String, float> avant;
        for (auto* id : surveilles)
            avant[id] = brut(id);

        executer();

        // Whatever the outcome, the timer is stopped and recording is off.
        EXPECT_EQ(a.etat.load(), c.etatFinal);
        EXPECT_EQ(a.statut(), c.statut);
        EXPECT_FALSE(a.isTimerRunning());
        EXPECT_FALSE(a.enregistre.load());
        for (auto* id : surveilles)
        {
            const auto attendu = c.attendus.find(id);
            EXPECT_FLOAT_EQ(brut(id), attendu != c.attendus.end() ? attendu->second : avant[id]) << id;
        }
        // What was replaced is kept only when something was applied, and only
        // for IDs the tree knows.
        EXPECT_EQ(a.anciennesValeurs.size(), c.etatFinal == applique ? c.attendus.size() : 0u);

        // The next press undoes (or starts over after a failure).
        a.appuyer(arbre());
        if (c.etatFinal == applique)
        {
            EXPECT_EQ(a.etat.load(), repos);
            EXPECT_EQ(a.statut(), juce::String::fromUTF8("Réglages d'avant l'Auto remis."));
            for (auto* id : surveilles)
                EXPECT_EQ(brut(id), avant[id]) << id;
        }
        else
        {
            EXPECT_EQ(a.etat.load(), ecoute);
            a.appuyer(arbre());
        }
        EXPECT_EQ(a.etat.load(), repos);
        // Puts back a thread creator that really starts the worker, for the next case.
        a.creerFil = [](std::function<void()> corps) { return std::thread(std::move(corps)); };
    }
}

// The analysis is removed after the press but before the tick: the worker still runs and reports
// the computation-failed status rather than calling an empty function.
TEST_F(AutoTest, AnalyseVideeApresLAppuiEchoueSansPlanter)
{
    a.preparer(frequenceEssai, 2);
    a.appuyer(arbre());
    a.analyse = nullptr;
    nourrir(a.capacite());
    a.timerCallback();
    ASSERT_EQ(a.etat.load(), calcul);
    attendreTravailleur();
    a.timerCallback();
    EXPECT_EQ(a.etat.load(), erreur);
    EXPECT_EQ(a.statut(), calculEchoue);
}

TEST_F(AutoTest, AppuiDansChaqueEtat)
{
    // Not prepared, then without analysis: both refuse at once.
    a.appuyer(arbre());
    EXPECT_EQ(a.etat.load(), erreur);
    EXPECT_EQ(a.statut(), pasPret);
    // Even a refused press records which tree it was given.
    EXPECT_EQ(a.arbreParametres, &arbre());
    EXPECT_FALSE(a.isTimerRunning());

    a.preparer(frequenceEssai, 2);
    auto analyse = a.analyse;
    a.analyse = nullptr;
    a.appuyer(arbre());
    EXPECT_EQ(a.etat.load(), erreur);
    EXPECT_EQ(a.statut(), pasPret);
    a.analyse = analyse;

    // erreur -> ecoute: the status is cleared and recording starts from zero.
    a.position = 17;
    a.appuyer(arbre());
    EXPECT_EQ(a.etat.load(), ecoute);
    EXPECT_EQ(a.statut(), "");
    EXPECT_EQ(a.position.load(), 0);
    EXPECT_TRUE(a.enregistre.load());
    EXPECT_TRUE(a.isTimerRunning());

    // ecoute -> repos cancels.
    nourrir(100);
    a.appuyer(arbre());
    EXPECT_EQ(a.etat.load(), repos);
    EXPECT_EQ(a.statut(), juce::String::fromUTF8("Auto arrêté."));
    EXPECT_FALSE(a.enregistre.load());
    EXPECT_FALSE(a.isTimerRunning());
    // After the cancel this block is dropped: the position stays at the 100 samples fed before.
    nourrir(100);
    EXPECT_EQ(a.position.load(), 100) << "nothing is recorded once cancelled";

    // repos -> ecoute; a press while computing changes nothing.
    std::atomic<bool> libre { false };
    // This analysis spins until `libre` is raised, which keeps Auto in `calcul` long enough to
    // press and tick during the computation.
    a.analyse = [&libre](Enregistrement, double, Abandon)
    {
        while (! libre.load())
            std::this_thread::yield();
        return Resultat { { { "ratio2", 4.0f } }, "fait", {} };
    };
    a.appuyer(arbre());
    EXPECT_EQ(a.etat.load(), ecoute);
    nourrir(a.capacite());
    a.timerCallback();
    ASSERT_EQ(a.etat.load(), calcul);
    // A press during `calcul` is ignored: the state stays `calcul` and the timer keeps running to
    // collect the result.
    a.appuyer(arbre());
    a.timerCallback();
    EXPECT_EQ(a.etat.load(), calcul);
    EXPECT_TRUE(a.isTimerRunning());
    libre = true;
    attendreTravailleur();
    a.timerCallback();
    EXPECT_EQ(a.etat.load(), applique);
    EXPECT_FLOAT_EQ(brut("ratio2"), 4.0f);

    // applique -> repos puts the value back; a further press listens again.
    a.appuyer(arbre());
    EXPECT_EQ(a.etat.load(), repos);
    // The undo writes back the value ratio2 had before the Auto, and the undo list is emptied so
    // it cannot be replayed.
    EXPECT_FLOAT_EQ(brut("ratio2"), 2.0f);
    EXPECT_TRUE(a.anciennesValeurs.empty());
    a.appuyer(arbre());
    EXPECT_EQ(a.etat.load(), ecoute);
}

TEST_F(AutoTest, TicEnReposArreteLaMinuterie)
{
    a.preparer(frequenceEssai, 2);
    a.appuyer(arbre());
    // The state is changed behind the timer's back; the next tick sees `repos` and stops the
    // timer.
    a.etat = repos;
    a.timerCallback();
    EXPECT_FALSE(a.isTimerRunning());
}

TEST_F(AutoTest, LimiteDeVingtCinqSecondesDepuisLAppui)
{
    // At the test rate of 1000 Hz, 2000 samples are 2 s, the shortest recording that is analysed;
    // 1500 samples or none end in the "heard nothing" status.
    struct Cas { const char* nom; int enregistres; int etatFinal; };
    const Cas cas[] = {
        { "4 s enregistrees: analysees", 4000, calcul },
        { "exactement 2 s", 2000, calcul },
        { "1,5 s: trop court", 1500, erreur },
        { "rien", 0, erreur },
    };
    for (const auto& c : cas)
    {
        SCOPED_TRACE(c.nom);
        int recus = -1;
        // Starts at -1 so the check shows the analysis received exactly the recorded length, not
        // the whole capacity.
        a.analyse = [&recus](Enregistrement b, double, Abandon)
        {
            recus = b.getNumSamples();
            return Resultat {};
        };
        a.preparer(frequenceEssai, 2);
        maintenant = 5000.0;
        a.appuyer(arbre());
        // The sound arrives late: the limit still counts from the press.
        maintenant += 20000.0;
        if (c.enregistres > 0)
            nourrir(c.enregistres);
        // Pressed at 5000: a tick at 29999 leaves listening on, and one at 30000, 25 s after the
        // press, ends it, even though the audio only arrived at 25000.
        maintenant = 5000.0 + 24999.0;
        a.timerCallback();
        EXPECT_EQ(a.etat.load(), ecoute);
        maintenant = 5000.0 + 25000.0;
        a.timerCallback();
        EXPECT_EQ(a.etat.load(), c.etatFinal);
        if (c.etatFinal == erreur)
        {
            EXPECT_EQ(a.statut(), rienEntendu);
            continue;
        }
        attendreTravailleur();
        a.timerCallback();
        EXPECT_EQ(recus, c.enregistres);
        EXPECT_EQ(a.etat.load(), applique);
        a.appuyer(arbre());
    }
}

TEST_F(AutoTest, CopieExacteDeLEnregistrement)
{
    a.preparer(frequenceEssai, 2);
    juce::AudioBuffer<float> vu;
    double frequenceVue = 0.0;
    a.analyse = [&](Enregistrement b, double f, Abandon)
    {
        vu.makeCopyOf(b);
        frequenceVue = f;
        return Resultat {};
    };
    a.appuyer(arbre());
    juce::AudioBuffer<float> b(2, 2500);
    for (int i = 0; i < 2500; ++i)
    {
        b.setSample(0, i, 0.25f + (float) i * 1e-5f);
        b.setSample(1, i, -0.5f + (float) i * 1e-5f);
    }
    a.capturer(b);
    // 2500 samples do not fill the 6000-sample recording, so it is the time limit that ends the
    // listening here.
    maintenant += 25000.0;
    a.timerCallback();
    attendreTravailleur();
    a.timerCallback();
    ASSERT_EQ(vu.getNumChannels(), 2);
    ASSERT_EQ(vu.getNumSamples(), 2500);
    EXPECT_EQ(frequenceVue, frequenceEssai);
    // Every 97th sample of both channels must match the source exactly, and the analysis must
    // receive the prepared rate.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 2500; i += 97)
            EXPECT_EQ(vu.getSample(c, i), b.getSample(c, i));
}

TEST_F(AutoTest, ReglesDeCapture)
{
    struct Cas
    {
        const char* nom;
        int canauxCapture, canauxBloc, longueurBloc, positionAvant;
        float amplitude;
        // Capture channel count, block channel count and length, starting position, amplitude,
        // which block channel is loud, and the expected position and recording flag afterwards.
        int canalSonore; // -1: every channel of the block carries the amplitude
        int positionApres;
        bool enregistreApres;
    };
    const Cas cas[] = {
        { "sous le seuil", 2, 2, 100, 0, 0.000999f, -1, 0, true },
        { "au seuil", 2, 2, 100, 0, 0.001f, -1, 100, true },
        { "crete sur un troisieme canal seulement", 2, 3, 100, 0, 0.5f, 2, 100, true },
        { "mono dans deux canaux", 2, 1, 100, 0, 0.5f, -1, 100, true },
        { "stereo dans une capture mono", 1, 2, 100, 0, 0.5f, 1, 100, true },
        // Full: the length alone keeps further blocks out; only the message
        // thread ends the listening.
        { "coupe a la capacite", 2, 2, 100, 5990, 0.5f, -1, 6000, true },
        { "bloc vide", 2, 2, 0, 0, 0.5f, -1, 0, true },
        { "deja pleine", 2, 2, 100, 6000, 0.5f, -1, 6000, true },
    };
    for (const auto& c : cas)
    {
        SCOPED_TRACE(c.nom);
        Auto x;
        x.analyse = a.analyse;
        x.preparer(frequenceEssai, c.canauxCapture);
        ASSERT_EQ(x.capacite(), 6000);
        // The capture is zeroed so that samples left unwritten read 0 in the checks below.
        x.capture.clear();
        x.appuyer(arbre());
        x.position = c.positionAvant;

        juce::AudioBuffer<float> b(c.canauxBloc, c.longueurBloc);
        b.clear();
        for (int ch = 0; ch < c.canauxBloc; ++ch)
            if (c.canalSonore < 0 || c.canalSonore == ch)
                for (int i = 0; i < c.longueurBloc; ++i)
                    b.setSample(ch, i, c.amplitude * (1.0f - 0.1f * (float) ch));
        x.capturer(b);

        EXPECT_EQ(x.position.load(), c.positionApres);
        EXPECT_EQ(x.enregistre.load(), c.enregistreApres);
        const int ecrits = c.positionApres - c.positionAvant;
        for (int ch = 0; ch < c.canauxCapture; ++ch)
        {
            // A capture channel with no block channel of its own reads the block's last one: a
            // mono block fills both channels of a stereo capture with channel 0.
            const int source = juce::jmin(ch, c.canauxBloc - 1);
            const bool sonore = c.canalSonore < 0 || c.canalSonore == source;
            const float attendu = sonore ? c.amplitude * (1.0f - 0.1f * (float) source) : 0.0f;
            for (int i = 0; i < ecrits; ++i)
            {
                ASSERT_EQ(x.capture.getSample(ch, c.positionAvant + i), attendu) << ch << " " << i;
            }
            // The sample just after the written span must still be zero, unless the span reached
            // the capacity; with 5990 + 100 against 6000, only 10 samples go in.
            if (c.positionAvant + ecrits < x.capacite())
            {
                EXPECT_EQ(x.capture.getSample(ch, c.positionAvant + ecrits), 0.0f) << "written past the block";
            }
        }
    }
}

// The hooks run inside capturer, either while the block is being copied or right after its length
// has been published, and restart the listening from the audio call itself, at the worst moment.
TEST_F(AutoTest, UnRedemarragePendantLaCopieGagne)
{
    // The audio thread has read where its block goes and is copying it, or
    // has just published the block that fills the recording, when the
    // message thread restarts the recording: the new one starts from zero
    // with the audio that comes after the restart, and keeps recording.
    // The restart is a cancel and a press back to back.
    struct Cas
    {
        const char* nom;
        int dejaEnregistres;
        bool apresPublication; // false: during the copy
    };
    const Cas cas[] = {
        { "annuler puis relancer", 300, false },
        { "relancer un enregistrement encore vide", 0, false },
        { "relancer juste apres le bloc qui remplit", 5900, true },
    };
    for (const auto& c : cas)
    {
        SCOPED_TRACE(c.nom);
        a.preparer(frequenceEssai, 2);
        a.appuyer(arbre());
        nourrir(c.dejaEnregistres, 0.9f);
        ASSERT_EQ(a.position.load(), c.dejaEnregistres);

        int appels = 0;
        // A reference to whichever hook the case uses; it is cleared at the end so that later
        // feeds run no restart.
        auto& crochet = c.apresPublication ? a.apresPublication : a.pendantCopie;
        crochet = [&]
        {
            // The restart runs only on the first call; the hook would otherwise fire again on the
            // 50-sample block that follows.
            if (appels++ == 0)
            {
                a.appuyer(arbre());
                a.appuyer(arbre());
            }
        };
        nourrir(200, 0.9f);
        EXPECT_EQ(appels, 1);
        EXPECT_EQ(a.etat.load(), ecoute);
        EXPECT_EQ(a.position.load(), 0) << "the old block's length came back";
        EXPECT_TRUE(a.enregistre.load()) << "the old recording's end stopped the new one";

        // A magnitude of exactly 0.25 over the first 50 samples shows that none of the 0.9 block
        // copied before the restart survives at the start.
        nourrir(50, 0.25f);
        EXPECT_EQ(a.position.load(), 50);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ(a.capture.getMagnitude(ch, 0, 50), 0.25f);
        crochet = nullptr;
        a.appuyer(arbre());
    }
}

TEST_F(AutoTest, CaptureEtFinDEcouteSurDeuxFils)
{
    // A real audio thread keeps feeding blocks while the message thread
    // presses, ends the listening half-way (the time limit) and copies the
    // recording: the copy reads only samples the audio thread has finished
    // with. Meant for the race detector as much as for the values.
    a.analyse = [](Enregistrement b, double, Abandon)
    {
        // getMagnitude is the largest absolute sample, so a channel holding any sample other than
        // ±0.5, such as an unwritten zero, reports an error.
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            if (b.getMagnitude(ch, 0, b.getNumSamples()) != 0.5f)
                return Resultat { {}, {}, "copie abimee" };
        return Resultat { {}, "ok", {} };
    };
    a.preparer(frequenceEssai, 2);
    std::atomic<bool> arret { false };
    // This thread plays the audio thread, feeding 16-sample blocks for as long as the message
    // thread runs its 20 rounds.
    std::thread audio([&]
    {
        const auto b = bloc(2, 16, 0.5f);
        while (! arret.load())
        {
            a.capturer(b);
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < 20; ++i)
    {
        a.appuyer(arbre());
        ASSERT_EQ(a.etat.load(), ecoute);
        // 2500 samples are more than the 2 s minimum at 1000 Hz, so the listening stopped by the
        // time limit goes on to an analysis.
        while (a.position.load() < 2500)
            std::this_thread::yield();
        maintenant += 25000.0;
        a.timerCallback();
        ASSERT_EQ(a.etat.load(), calcul);
        attendreTravailleur();
        a.timerCallback();
        ASSERT_EQ(a.statut(), "ok");
        a.appuyer(arbre());
    }
    arret = true;
    audio.join();
}

TEST_F(AutoTest, RienNEstEnregistreHorsEcoute)
{
    a.preparer(frequenceEssai, 2);
    // Without a press there is no listening, and the block is not recorded.
    nourrir(100);
    EXPECT_EQ(a.position.load(), 0);
}

TEST_F(AutoTest, Preparation)
{
    struct Cas { double frequence; int canaux; int capacite; int canauxCapture; };
    // Capacity is 6 s of samples at the given rate: 6 × 44100 = 264600 and 6 × 22050.5 = 132303;
    // capture channels are kept between 1 and 2, so 5 becomes 2 and 0 becomes 1.
    const Cas cas[] = {
        { 44100.0, 2, 264600, 2 }, { 48000.0, 2, 288000, 2 }, { 48000.0, 1, 288000, 1 },
        { 96000.0, 5, 576000, 2 }, { 22050.5, 0, 132303, 1 },
    };
    for (const auto& c : cas)
    {
        Auto x;
        x.preparer(c.frequence, c.canaux);
        EXPECT_EQ(x.capacite(), c.capacite) << c.frequence;
        EXPECT_EQ(x.capture.getNumSamples(), c.capacite);
        EXPECT_EQ(x.capture.getNumChannels(), c.canauxCapture);
        EXPECT_EQ(x.etat.load(), repos);
    }

    // The same preparation again lets a recording go on.
    a.preparer(frequenceEssai, 2);
    a.appuyer(arbre());
    nourrir(300);
    // A rate 0.1 Hz lower counts as the same preparation here: the 300 recorded samples stay and
    // recording stays on.
    a.preparer(frequenceEssai - 0.1, 2);
    EXPECT_EQ(a.position.load(), 300);
    EXPECT_TRUE(a.enregistre.load());

    // Outside listening, a new preparation records nothing.
    a.appuyer(arbre());
    ASSERT_EQ(a.etat.load(), repos);
    a.preparer(frequenceEssai * 2.0, 2);
    EXPECT_FALSE(a.enregistre.load());
    nourrir(100);
    EXPECT_EQ(a.position.load(), 0);
}

TEST_F(AutoTest, UneNouvelleFrequencePendantLEcouteRepartDeZero)
{
    // Whatever changes (rate, layout, or both), the listening goes on from
    // zero at the new setting, and its 25 s count from that restart: it ends
    // with an analysis of the audio heard after the change, not with
    // "je n'ai rien entendu".
    struct Cas { const char* nom; double frequence; int canaux; };
    const Cas cas[] = {
        { "frequence", 2.0 * frequenceEssai, 2 },
        { "canaux", frequenceEssai, 1 },
        { "les deux", 0.5 * frequenceEssai, 1 },
    };
    for (const auto& c : cas)
    {
        SCOPED_TRACE(c.nom);
        juce::AudioBuffer<float> vu;
        double frequenceVue = 0.0;
        a.analyse = [&](Enregistrement b, double f, Abandon)
        {
            vu.makeCopyOf(b);
            frequenceVue = f;
            return Resultat { {}, "ok", {} };
        };
        a.preparer(frequenceEssai, 2);
        // Pressed at 1000 and prepared again at 21000: a tick at 26000 (25 s after the press) must
        // leave listening on, and one at 46000 (25 s after the restart) ends it.
        maintenant = 1000.0;
        a.appuyer(arbre());
        nourrir(2500, 0.9f);

        maintenant = 21000.0;
        a.preparer(c.frequence, c.canaux);
        EXPECT_EQ(a.etat.load(), ecoute);
        EXPECT_EQ(a.position.load(), 0);
        EXPECT_TRUE(a.enregistre.load());
        // Exactly the 2 s minimum at the new rate: 4000 samples at 2000 Hz, 1000 at 500 Hz.
        const int deuxSecondes = (int) (2.0 * c.frequence);
        nourrir(deuxSecondes, 0.25f, c.canaux);
        EXPECT_EQ(a.position.load(), deuxSecondes);

        // 25 s after the press but not after the restart: still listening.
        maintenant = 1000.0 + 25000.0;
        a.timerCallback();
        EXPECT_EQ(a.etat.load(), ecoute);
        maintenant = 21000.0 + 25000.0;
        a.timerCallback();
        ASSERT_EQ(a.etat.load(), calcul);
        attendreTravailleur();
        a.timerCallback();
        EXPECT_EQ(a.etat.load(), applique);
        EXPECT_EQ(a.statut(), "ok");
        EXPECT_EQ(frequenceVue, c.frequence);
        ASSERT_EQ(vu.getNumSamples(), deuxSecondes);
        ASSERT_EQ(vu.getNumChannels(), c.canaux);
        for (int ch = 0; ch < c.canaux; ++ch)
            EXPECT_EQ(vu.getMagnitude(ch, 0, deuxSecondes), 0.25f) << "only audio from after the change";
        a.appuyer(arbre());
    }
}

TEST_F(AutoTest, AnnulerRemetLesValeursExactesUnGesteParReglage)
{
    // Values away from the defaults, some set from normalised values that
    // do not fall on a step.
    const std::pair<const char*, float> depart[] = {
        { "seuil1", 0.123457f }, { "ratio1", 0.71f }, { "attaque2", 0.333f }, { "relache3", 0.9876f },
        { "gain4", 0.4321f }, { "coupe2", 0.37f }, { "solo1", 1.0f },
    };
    // Set through normalised values, so that the raw values may fall between steps; the undo must
    // restore both the raw and the normalised value exactly.
    for (const auto& [id, v] : depart)
        arbre().getParameter(id)->setValueNotifyingHost(v);
    std::map<juce::String, float> avant, avantNormalise;
    for (auto* p : processeur.getParameters())
        if (auto* r = dynamic_cast<juce::RangedAudioParameter*>(p))
        {
            avant[r->getParameterID()] = brut(r->getParameterID());
            avantNormalise[r->getParameterID()] = p->getValue();
        }

    Resultat r;
    r.resume = "ok";
    // Five settings for each of the four bands, twenty in all; coupe2 and solo1 are not among them
    // and must not move.
    for (int b = 1; b <= 4; ++b)
    {
        const juce::String n(b);
        r.reglages.push_back({ "seuil" + n, -17.3f - b });
        r.reglages.push_back({ "ratio" + n, 1.6f });
        r.reglages.push_back({ "attaque" + n, 30.0f / b });
        r.reglages.push_back({ "relache" + n, 300.0f - b * 20 });
        r.reglages.push_back({ "gain" + n, 2.0f });
    }
    a.analyse = [r](Enregistrement, double, Abandon) { return r; };
    a.preparer(frequenceEssai, 2);

    CompteurGestes gestes;
    processeur.addListener(&gestes);
    executer();
    ASSERT_EQ(a.etat.load(), applique);
    // Each of the twenty applied parameters gets exactly one gesture, one begin and one end, and
    // no other parameter gets one.
    EXPECT_EQ(gestes.debuts.size(), 20u);
    for (const auto& [indice, nombre] : gestes.debuts)
    {
        EXPECT_EQ(nombre, 1) << indice;
        EXPECT_EQ(gestes.fins[indice], 1) << indice;
    }
    EXPECT_NE(brut("seuil1"), avant["seuil1"]);

    a.appuyer(arbre());
    processeur.removeListener(&gestes);
    EXPECT_EQ(a.etat.load(), repos);
    for (auto* p : processeur.getParameters())
        if (auto* q = dynamic_cast<juce::RangedAudioParameter*>(p))
        {
            EXPECT_EQ(brut(q->getParameterID()), avant[q->getParameterID()]) << q->getParameterID();
            EXPECT_EQ(p->getValue(), avantNormalise[q->getParameterID()]) << q->getParameterID();
        }
    // The undo adds one more gesture to each of those parameters, which makes two.
    for (const auto& [indice, nombre] : gestes.debuts)
        EXPECT_EQ(nombre, 2) << indice;
}

// Leaving the scope destroys the Auto while its worker runs: it raises the abandon flag, and
// vuAbandon is already true once the destruction has returned, so the destruction does not return
// before the analysis has stopped.
TEST_F(AutoTest, LaDestructionAbandonneLeCalculEnCours)
{
    // The analysis would run until told to stop: destroying the Auto tells
    // it, and what it then returns is applied nowhere.
    std::atomic<bool> commence { false }, vuAbandon { false };
    const float seuilAvant = brut("seuil1");
    {
        Auto x;
        x.analyse = [&](Enregistrement, double, Abandon abandon)
        {
            commence = true;
            while (! abandon.load())
                std::this_thread::yield();
            vuAbandon = true;
            return Resultat { { { "seuil1", -30.0f } }, "ok", {} };
        };
        x.preparer(frequenceEssai, 2);
        x.appuyer(arbre());
        // One block of the full capacity ends the listening at the first tick, which starts the
        // worker.
        x.capturer(bloc(2, x.capacite(), 0.5f));
        x.timerCallback();
        ASSERT_EQ(x.etat.load(), calcul);
        while (! commence.load())
            std::this_thread::yield();
    }
    EXPECT_TRUE(vuAbandon.load());
    EXPECT_EQ(brut("seuil1"), seuilAvant);
}

TEST_F(AutoTest, LesCoupuresDuProcesseurArriventALAnalyse)
{
    // Both analyses that the processor installs read the crossovers as the
    // parameters hold them, unrounded: a 200 Hz and a 3 kHz tone fall in
    // other bands than with the default crossovers.
    const double fs = 48000.0;
    juce::AudioBuffer<float> b(2, (int) (3 * fs));
    for (int i = 0; i < b.getNumSamples(); ++i)
    {
        const double t = i / fs;
        // A 200 Hz tone at 0.4 and a 3 kHz tone at 0.1, the latter tripled during the first 0.2 s
        // of every second, so the band holding 3 kHz has peaks that stand out.
        const auto v = (float) (0.4 * std::sin(2.0 * juce::MathConstants<double>::pi * 200.0 * t)
                                + 0.1 * std::sin(2.0 * juce::MathConstants<double>::pi * 3000.0 * t)
                                      * (std::fmod(t, 1.0) < 0.2 ? 3.0 : 1.0));
        b.setSample(0, i, v);
        b.setSample(1, i, v);
    }
    // Values with a fraction, as the raw values may hold, to tell them from
    // the rounded ones the engine's snapshot takes.
    const float voulues[3] = { 400.37f, 2000.71f, 9000.43f };
    double coupures[3], defaut[3] = { 120.0, 800.0, 5000.0 };
    for (int i = 0; i < 3; ++i)
    {
        // Written straight into the raw values the tree holds, which both installed analyses are
        // expected to read unrounded.
        arbre().getRawParameterValue("coupe" + juce::String(i + 1))->store(voulues[i]);
        coupures[i] = (double) voulues[i];
    }

    std::atomic<bool> jamais { false };
    // The analysis the processor installs on its Auto, called directly with the abandon flag left
    // down.
    const Resultat installe = processeur.autoReglage.analyse(b, fs, jamais);
    const Resultat attendu = analyserEnResultat(b, fs, coupures);
    const Resultat parDefaut = analyserEnResultat(b, fs, defaut);
    const auto valeurs = [](const Resultat& r)
    {
        std::vector<float> v;
        for (const auto& x : r.reglages)
            v.push_back(x.valeur);
        return v;
    };
    ASSERT_TRUE(installe.erreur.isEmpty()) << installe.erreur;
    EXPECT_EQ(installe.resume, attendu.resume);
    EXPECT_EQ(valeurs(installe), valeurs(attendu));
    // Differing from the analysis with default crossovers shows that the crossovers in the
    // parameters are what is used.
    EXPECT_NE(valeurs(installe), valeurs(parDefaut));

    const juce::var mesure = processeur.ecouteDuChef.mesure(b, fs, juce::var(), jamais);
    EXPECT_EQ(ostrale::reseau::texteJson(mesure), ostrale::reseau::texteJson(analyserEnJson(b, fs, coupures)));
    EXPECT_NE(ostrale::reseau::texteJson(mesure), ostrale::reseau::texteJson(analyserEnJson(b, fs, defaut)));
    // The measurement's peak reductions are unrounded: the crossovers'
    // fractions show in them.
    double arrondies[3];
    // Rounded to whole hertz: 400, 2001 and 9000; a measurement that matched these would mean the
    // crossovers had been rounded before the analysis.
    for (int i = 0; i < 3; ++i)
        arrondies[i] = std::round(coupures[i]);
    EXPECT_NE(ostrale::reseau::texteJson(mesure), ostrale::reseau::texteJson(analyserEnJson(b, fs, arrondies)));
}
