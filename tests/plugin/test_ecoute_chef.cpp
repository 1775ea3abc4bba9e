// Listening on the leader's request: the life of a request as the leader
// sees it through the status object, with a fake measurement and the real
// internal Auto driven by synthetic blocks and direct timer ticks.
#include "autosettings/EcouteChef.h"
#include "network/Json.h"
#include "processor/MultibandeProcessor.h"
#include "tests/commun/Juce.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace ostrale::autoreglage;
using ostrale::reseau::objetJson;
using ostrale::reseau::texteJson;

namespace
{
// With this rate each sample fed counts for one thousandth of a second, so feeding 1500 samples
// moves the progression from 0.0 to 0.25 and 3000 more reaches 0.75.
constexpr double frequenceEssai = 1000.0; // 6 s are 6000 samples

// A bench around a real processor and an EcouteChef whose clocks and measurement are replaced by
// hooks, so each step can move time, hold the worker or change the answer, and then read the
// status the leader would see.
struct Banc : AvecJuce
{
    // Both clocks return the same field, so time moves only when a step changes it: adding 25000
    // to it is how the scenario that hears nothing for 25 s gets there without waiting.
    Banc()
    {
        e.horloge = [this] { return maintenant; };
        // The internal Auto's clock also records the status whenever probing is on, which shows
        // what the leader could have read at each moment that Auto looked at the time.
        e.autoInterne.horloge = [this]
        {
            if (sonder)
                sondes.push_back(etat());
            return maintenant;
        };
        // The measurement runs on the worker and spins while libre is false, so a step can keep
        // the status in the computing phase; it records the sample count and the request's number,
        // then returns whatever reponse gives, even a throw.
        e.mesure = [this](const juce::AudioBuffer<float>& b, double, const juce::var& q, const std::atomic<bool>&)
        {
            while (! libre.load())
                std::this_thread::yield();
            vus.push_back({ b.getNumSamples(), (int) q["n"] });
            return reponse();
        };
    }

    // A measurement held back by a step is let go before the internal Auto
    // joins it.
    ~Banc() { libre = true; }

    // The parameter tree handed to recevoir; the last scenario checks it is not recorded when the
    // message is refused.
    juce::AudioProcessorValueTreeState& arbre() { return processeur.arbreParametres; }

    // Sends the same object the leader sends, {"type": "ecoute-chef", "n": n}, and returns whether
    // recevoir took it.
    bool demander(const juce::var& n)
    {
        return e.recevoir(objetJson({ { "type", "ecoute-chef" }, { "n", n } }), arbre());
    }

    // Feeds n samples of a constant 0.25 on two channels straight to the internal capture, without
    // going through the processor's block callback.
    void nourrir(int n)
    {
        juce::AudioBuffer<float> b(2, n);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill(b.getWritePointer(c), 0.25f, n);
        e.autoInterne.capturer(b);
    }

    // Waits up to about 10 s, in 1 ms sleeps, for the worker to finish; the ASSERT only leaves
    // this function, so a timeout shows as a failure here and the step's own check follows.
    void attendreTravailleur()
    {
        for (int i = 0; i < 10000 && ! e.autoInterne.calculTermine.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(e.autoInterne.calculTermine.load());
    }

    // Turns the status into compact JSON text, or the word void when there is nothing to report,
    // so every step's expectation is a plain string comparison.
    juce::String etat()
    {
        const auto v = e.etatPourChef();
        return v.isVoid() ? juce::String("void") : texteJson(v);
    }

    // Field order matters: the processor and EcouteChef are built before the hooks in the
    // constructor refer to the fields below them, all of which exist by then.
    MultibandeProcessor processeur;
    EcouteChef e;
    // In milliseconds; 120000 of them make the two-minute window tested below.
    double maintenant = 1000.0;
    std::atomic<bool> libre { true };
    std::vector<std::pair<int, int>> vus; // (samples measured, request number)
    // The default answer; it is what shows up under "resultat" once a request finishes.
    std::function<juce::var()> reponse = [] { return objetJson({ { "resume", "ok" } }); };
    bool sonder = false;
    std::vector<juce::String> sondes;
};

// Joins the bench to the gtest fixture so TEST_F bodies reach its members directly.
struct EcouteChefTest : Banc, ::testing::Test
{
};

// Expected texts with accented letters must be read as UTF-8 to compare equal with the status
// JSON.
juce::String utf8(const char* s)
{
    return juce::String::fromUTF8(s);
}
} // namespace

// Each scenario gets a fresh bench and runs its steps in order; after every step the status text
// must equal the step's expected one, and a mismatch reports the step's index.
TEST(EcouteChef, VieDUneDemande)
{
    struct Etape
    {
        std::function<void(Banc&)> action;
        juce::String attendu;
    };
    struct Scenario
    {
        const char* nom;
        std::vector<Etape> etapes;
    };

    // Before this, requests are answered at once with the not-ready error; after it, the internal
    // Auto can listen at 1000 samples per second on two channels.
    const auto preparer = [](Banc& b) { b.e.autoInterne.preparer(frequenceEssai, 2); };
    // Builds a step; the number is copied into the lambda so the step stays valid after the
    // factory returns.
    const auto demande = [](juce::var n) { return [n](Banc& b) { ASSERT_TRUE(b.demander(n)); }; };
    const auto nourrir = [](int n) { return [n](Banc& b) { b.nourrir(n); }; };
    // The measurement is held from the tick that starts it until finir, so
    // that the status in between is the computing one.
    const auto tic = [](Banc& b)
    {
        // Held before the tick, so the worker that the tick starts blocks inside the measurement
        // and the status stays in "calcul" until finir.
        b.libre = false;
        b.e.autoInterne.timerCallback();
    };
    // Releases the measurement, waits for the worker, then ticks again so the internal Auto takes
    // the result; only that second tick moves the status to finished.
    const auto finir = [](Banc& b)
    {
        b.libre = true;
        b.attendreTravailleur();
        b.e.autoInterne.timerCallback();
    };
    // Ticks EcouteChef's own timer, not the internal Auto's; when a request waits behind a
    // measurement that has ended, this tick starts its listening afresh.
    const auto ticChef = [](Banc& b) { b.e.timerCallback(); };
    const auto repondre = [](std::function<juce::var()> f) { return [f](Banc& b) { b.reponse = f; }; };

    // A request with no number is still accepted and starts listening, but the status stays void
    // because there is no number to report; unusable numbers below behave the same way.
    const std::vector<Scenario> scenarios = {
        { "sans numero",
          { { preparer, "void" },
            { [](Banc& b) { ASSERT_TRUE(b.e.recevoir(objetJson({ { "type", "ecoute-chef" } }), b.arbre())); },
              "void" },
            { [](Banc& b) { EXPECT_EQ(b.e.autoInterne.etat.load(), ecoute); }, "void" } } },
        { "avant la preparation",
          { { demande(7),
              utf8("{\"n\": 7, \"fini\": true, \"erreur\": \"le plugin n'est pas encore prêt : relance la lecture\"}") } } },
        { "ecoute, calcul, resultat",
          { { preparer, "void" },
            { demande(3), "{\"n\": 3, \"fini\": false, \"phase\": \"ecoute\", \"progression\": 0.0}" },
            { nourrir(1500), "{\"n\": 3, \"fini\": false, \"phase\": \"ecoute\", \"progression\": 0.25}" },
            { nourrir(4500), "{\"n\": 3, \"fini\": false, \"phase\": \"ecoute\", \"progression\": 1.0}" },
            { [](Banc& b) { b.libre = false; }, "{\"n\": 3, \"fini\": false, \"phase\": \"ecoute\", \"progression\": 1.0}" },
            { tic, "{\"n\": 3, \"fini\": false, \"phase\": \"calcul\", \"progression\": 1.0}" },
            { [](Banc& b) { b.libre = true; }, "{\"n\": 3, \"fini\": false, \"phase\": \"calcul\", \"progression\": 1.0}" },
            { finir, "{\"n\": 3, \"fini\": true, \"resultat\": {\"resume\": \"ok\"}}" },
            { [](Banc& b) { EXPECT_EQ(b.e.autoInterne.etat.load(), applique); },
              "{\"n\": 3, \"fini\": true, \"resultat\": {\"resume\": \"ok\"}}" } } },
        { "la mesure rend une erreur",
          { { preparer, "void" },
            { repondre([] { return objetJson({ { "erreur", utf8("je n'entends presque rien : lance un passage où le mix joue") } }); }),
              "void" },
            { demande(4), "{\"n\": 4, \"fini\": false, \"phase\": \"ecoute\", \"progression\": 0.0}" },
            { nourrir(6000), "{\"n\": 4, \"fini\": false, \"phase\": \"ecoute\", \"progression\": 1.0}" },
            { tic, "{\"n\": 4, \"fini\": false, \"phase\": \"calcul\", \"progression\": 1.0}" },
            { finir, utf8("{\"n\": 4, \"fini\": true, \"erreur\": \"je n'entends presque rien : lance un passage où le mix joue\"}") },
            { [](Banc& b) { EXPECT_EQ(b.e.autoInterne.etat.load(), erreur); },
              utf8("{\"n\": 4, \"fini\": true, \"erreur\": \"je n'entends presque rien : lance un passage où le mix joue\"}") } } },
        { "la mesure leve une exception",
          { { preparer, "void" },
            { repondre([]() -> juce::var { throw std::runtime_error("x"); }), "void" },
            { demande(5), "{\"n\": 5, \"fini\": false, \"phase\": \"ecoute\", \"progression\": 0.0}" },
            { nourrir(6000), "{\"n\": 5, \"fini\": false, \"phase\": \"ecoute\", \"progression\": 1.0}" },
            { tic, "{\"n\": 5, \"fini\": false, \"phase\": \"calcul\", \"progression\": 1.0}" },
            { finir, utf8("{\"n\": 5, \"fini\": true, \"erreur\": \"la mesure a échoué\"}") } } },
        { "la mesure rend un tableau",
          { { preparer, "void" },
            { repondre([] { return juce::var(juce::Array<juce::var> { 1, 2 }); }), "void" },
            { demande(6), "{\"n\": 6, \"fini\": false, \"phase\": \"ecoute\", \"progression\": 0.0}" },
            { nourrir(6000), "{\"n\": 6, \"fini\": false, \"phase\": \"ecoute\", \"progression\": 1.0}" },
            { tic, "{\"n\": 6, \"fini\": false, \"phase\": \"calcul\", \"progression\": 1.0}" },
            { finir, utf8("{\"n\": 6, \"fini\": true, \"erreur\": \"la mesure a échoué\"}") } } },
        { "rien entendu en 25 s",
          { { preparer, "void" },
            { demande(8), "{\"n\": 8, \"fini\": false, \"phase\": \"ecoute\", \"progression\": 0.0}" },
            { [](Banc& b) { b.maintenant += 25000.0; }, "{\"n\": 8, \"fini\": false, \"phase\": \"ecoute\", \"progression\": 0.0}" },
            { tic, utf8("{\"n\": 8, \"fini\": true, \"erreur\": \"je n'ai rien entendu : lance la lecture d'un passage où ta piste joue, puis clique sur Auto\"}") } } },
        { "deuxieme demande pendant le calcul",
          { { preparer, "void" },
            { demande(1), "{\"n\": 1, \"fini\": false, \"phase\": \"ecoute\", \"progression\": 0.0}" },
            { nourrir(6000), "{\"n\": 1, \"fini\": false, \"phase\": \"ecoute\", \"progression\": 1.0}" },
            { [](Banc& b) { b.libre = false; }, "{\"n\": 1, \"fini\": false, \"phase\": \"ecoute\", \"progression\": 1.0}" },
            { tic, "{\"n\": 1, \"fini\": false, \"phase\": \"calcul\", \"progression\": 1.0}" },
            { demande(2), "{\"n\": 2, \"fini\": false, \"phase\": \"calcul\", \"progression\": 1.0}" },
            { [](Banc& b) { EXPECT_TRUE(b.e.isTimerRunning()); }, "{\"n\": 2, \"fini\": false, \"phase\": \"calcul\", \"progression\": 1.0}" },
            { ticChef, "{\"n\": 2, \"fini\": false, \"phase\": \"calcul\", \"progression\": 1.0}" },
            { [](Banc& b) { b.libre = true; }, "{\"n\": 2, \"fini\": false, \"phase\": \"calcul\", \"progression\": 1.0}" },
            // Request 1's measurement ends and is dropped; request 2 still waits.
            { finir, "{\"n\": 2, \"fini\": false, \"phase\": \"calcul\", \"progression\": 1.0}" },
            { [](Banc& b) { EXPECT_TRUE(b.e.derniereMesure.isVoid()); }, "{\"n\": 2, \"fini\": false, \"phase\": \"calcul\", \"progression\": 1.0}" },
            { ticChef, "{\"n\": 2, \"fini\": false, \"phase\": \"ecoute\", \"progression\": 0.0}" },
            { [](Banc& b) { EXPECT_FALSE(b.e.isTimerRunning()); }, "{\"n\": 2, \"fini\": false, \"phase\": \"ecoute\", \"progression\": 0.0}" },
            { nourrir(6000), "{\"n\": 2, \"fini\": false, \"phase\": \"ecoute\", \"progression\": 1.0}" },
            { tic, "{\"n\": 2, \"fini\": false, \"phase\": \"calcul\", \"progression\": 1.0}" },
            { finir, "{\"n\": 2, \"fini\": true, \"resultat\": {\"resume\": \"ok\"}}" },
            { [](Banc& b) {
                 // Request 1's measurement did run, but its answer was dropped; the second
                 // measurement carries request 2's number, which is the one answered.
                 ASSERT_EQ(b.vus.size(), 2u);
                 EXPECT_EQ(b.vus[1].second, 2);
             },
              "{\"n\": 2, \"fini\": true, \"resultat\": {\"resume\": \"ok\"}}" } } },
        { "meme numero redemande pendant le calcul",
          { { preparer, "void" },
            { demande(1), "{\"n\": 1, \"fini\": false, \"phase\": \"ecoute\", \"progression\": 0.0}" },
            { nourrir(6000), "{\"n\": 1, \"fini\": false, \"phase\": \"ecoute\", \"progression\": 1.0}" },
            { [](Banc& b) { b.libre = false; }, "{\"n\": 1, \"fini\": false, \"phase\": \"ecoute\", \"progression\": 1.0}" },
            { tic, "{\"n\": 1, \"fini\": false, \"phase\": \"calcul\", \"progression\": 1.0}" },
            { demande(1), "{\"n\": 1, \"fini\": false, \"phase\": \"calcul\", \"progression\": 1.0}" },
            { [](Banc& b) { b.libre = true; }, "{\"n\": 1, \"fini\": false, \"phase\": \"calcul\", \"progression\": 1.0}" },
            { finir, "{\"n\": 1, \"fini\": false, \"phase\": \"calcul\", \"progression\": 1.0}" },
            // The restarted capture is not answered with the older measurement.
            { ticChef, "{\"n\": 1, \"fini\": false, \"phase\": \"ecoute\", \"progression\": 0.0}" } } },
        { "demande pendant l'ecoute",
          { { preparer, "void" },
            { demande(1), "{\"n\": 1, \"fini\": false, \"phase\": \"ecoute\", \"progression\": 0.0}" },
            { nourrir(3000), "{\"n\": 1, \"fini\": false, \"phase\": \"ecoute\", \"progression\": 0.5}" },
            { demande(2), "{\"n\": 2, \"fini\": false, \"phase\": \"ecoute\", \"progression\": 0.0}" },
            { [](Banc& b) { EXPECT_EQ(b.e.autoInterne.etat.load(), ecoute); }, "{\"n\": 2, \"fini\": false, \"phase\": \"ecoute\", \"progression\": 0.0}" } } },
        { "demande apres un resultat",
          { { preparer, "void" },
            { demande(1), "{\"n\": 1, \"fini\": false, \"phase\": \"ecoute\", \"progression\": 0.0}" },
            { nourrir(6000), "{\"n\": 1, \"fini\": false, \"phase\": \"ecoute\", \"progression\": 1.0}" },
            { tic, "{\"n\": 1, \"fini\": false, \"phase\": \"calcul\", \"progression\": 1.0}" },
            { finir, "{\"n\": 1, \"fini\": true, \"resultat\": {\"resume\": \"ok\"}}" },
            { demande(2), "{\"n\": 2, \"fini\": false, \"phase\": \"ecoute\", \"progression\": 0.0}" } } },
        { "demande apres un echec",
          { { demande(1), utf8("{\"n\": 1, \"fini\": true, \"erreur\": \"le plugin n'est pas encore prêt : relance la lecture\"}") },
            { preparer, utf8("{\"n\": 1, \"fini\": true, \"erreur\": \"le plugin n'est pas encore prêt : relance la lecture\"}") },
            { [](Banc& b) { b.sonder = true; }, utf8("{\"n\": 1, \"fini\": true, \"erreur\": \"le plugin n'est pas encore prêt : relance la lecture\"}") },
            { demande(2), "{\"n\": 2, \"fini\": false, \"phase\": \"ecoute\", \"progression\": 0.0}" },
            // While the internal Auto was still in its old error, request 2
            // was not visible yet.
            { [](Banc& b) {
                 // The clock was read while request 2 came in, and no snapshot showed the old
                 // error finished under number 2.
                 ASSERT_FALSE(b.sondes.empty());
                 for (const auto& s : b.sondes)
                     EXPECT_FALSE(s.startsWith("{\"n\": 2, \"fini\": true")) << s;
             },
              "{\"n\": 2, \"fini\": false, \"phase\": \"ecoute\", \"progression\": 0.0}" } } },
        { "numeros inutilisables",
          { { preparer, "void" },
            { demande(1e10), "void" },
            { demande(std::numeric_limits<double>::quiet_NaN()), "void" },
            { demande(std::numeric_limits<double>::infinity()), "void" },
            { demande("7"), "void" },
            { demande(true), "void" },
            { [](Banc& b) { EXPECT_EQ(b.e.autoInterne.etat.load(), ecoute); }, "void" },
            { demande(-1e10), "void" } } },
        { "ailleurs que dans un objet rien ne bouge",
          { { preparer, "void" },
            { [](Banc& b) {
                 // Other types, arrays, bare strings and the type in another case are all refused,
                 // so the internal Auto stays at rest.
                 EXPECT_FALSE(b.e.recevoir(objetJson({ { "type", "regler" }, { "n", 3 } }), b.arbre()));
                 EXPECT_FALSE(b.e.recevoir(juce::var(juce::Array<juce::var> { "ecoute-chef" }), b.arbre()));
                 EXPECT_FALSE(b.e.recevoir("ecoute-chef", b.arbre()));
                 EXPECT_FALSE(b.e.recevoir(objetJson({ { "type", "Ecoute-chef" }, { "n", 3 } }), b.arbre()));
                 EXPECT_EQ(b.e.autoInterne.etat.load(), repos);
                 // The tree is recorded only when a request is accepted.
                 EXPECT_EQ(b.e.arbreParametres, nullptr);
             },
              "void" } } },
    };

    for (const auto& s : scenarios)
    {
        SCOPED_TRACE(s.nom);
        // Each scenario's bench is destroyed at the end of its iteration; its destructor lets go
        // any measurement still held.
        auto banc = std::make_unique<Banc>();
        int i = 0;
        for (const auto& etape : s.etapes)
        {
            etape.action(*banc);
            EXPECT_EQ(banc->etat(), etape.attendu) << "step " << i;
            ++i;
        }
    }
}

TEST(EcouteChef, UneDemandePendantUnBlocRepartDeZero)
{
    // Request 2 arrives while the audio thread is copying a block of request
    // 1's capture, or right after it published the block that filled it:
    // the new listening starts from 0, stays there until audio comes after
    // the request, and records it.
    struct Cas { const char* nom; int dejaEnregistres; bool apresPublication; };
    // At 3000 samples the hook fires while a 1500-sample block is being copied; at 5900 a
    // 200-sample block fills the 6000-sample capture and the hook fires once it is published.
    const Cas cas[] = {
        { "pendant la copie", 3000, false },
        { "apres le bloc qui remplit", 5900, true },
    };
    for (const auto& c : cas)
    {
        SCOPED_TRACE(c.nom);
        Banc b;
        b.e.autoInterne.preparer(frequenceEssai, 2);
        ASSERT_TRUE(b.demander(1));
        b.nourrir(c.dejaEnregistres);
        const auto avant = b.e.etatPourChef();
        ASSERT_EQ((int) avant["n"], 1);
        ASSERT_EQ(avant["phase"].toString(), "ecoute");
        // Checks the listening reached the expected share first: 3000 / 6000 = 0.5, and 5900 /
        // 6000 is about 0.983.
        ASSERT_FLOAT_EQ((float) (double) avant["progression"], (float) c.dejaEnregistres / 6000.0f);

        int appels = 0;
        // Taken by reference so assigning the lambda installs it in the internal Auto; it is
        // cleared again below so no hook capturing this iteration's locals by reference stays
        // installed.
        auto& crochet = c.apresPublication ? b.e.autoInterne.apresPublication : b.e.autoInterne.pendantCopie;
        crochet = [&]
        {
            // Only the first call sends request 2, so exactly one new request lands inside the
            // block.
            if (appels++ == 0)
            {
                ASSERT_TRUE(b.demander(2));
            }
        };
        // Neither block counts toward request 2: progression reads 0.0 whether the block was half
        // copied or had already filled the capture.
        b.nourrir(c.apresPublication ? 200 : 1500);
        EXPECT_EQ(appels, 1);
        EXPECT_EQ(b.etat(), "{\"n\": 2, \"fini\": false, \"phase\": \"ecoute\", \"progression\": 0.0}");
        // 1500 samples after the request give 1500 / 6000 = 0.25, so listening restarted from
        // zero.
        b.nourrir(1500);
        EXPECT_EQ(b.etat(), "{\"n\": 2, \"fini\": false, \"phase\": \"ecoute\", \"progression\": 0.25}");
        crochet = nullptr;
    }
}

// Calls mesurer directly with the abandon flag, the way the internal Auto does when it is torn
// down mid-measurement.
TEST_F(EcouteChefTest, UneMesureAbandonneeNeRepondPasALaDemande)
{
    // The flag rises only while the object goes away; what the measurement
    // returns then is not kept as the request's answer.
    e.autoInterne.preparer(frequenceEssai, 2);
    ASSERT_TRUE(demander(4));
    juce::AudioBuffer<float> b(2, 3000);
    b.clear();
    std::atomic<bool> abandon { true };
    // With the flag up, nothing is kept: no stored measurement and no answered number.
    e.mesurer(b, frequenceEssai, abandon);
    EXPECT_TRUE(e.derniereMesure.isVoid());
    EXPECT_EQ(e.numeroRepondu, 0);
    abandon = false;
    // The same call with the flag down records the answer under request 4.
    e.mesurer(b, frequenceEssai, abandon);
    EXPECT_EQ(e.numeroRepondu, 4);
}

// Numbers are truncated toward zero (7.9 gives 7); the int limits themselves are kept, while
// anything past them, NaN, infinities, strings, booleans and void all give 0.
TEST(NumeroDeRequete, SeulsLesNombresFinisDansLesEntiers)
{
    struct Cas { juce::var n; int attendu; };
    const Cas cas[] = {
        { 7, 7 },
        { 7.9, 7 },
        { -3, -3 },
        { (juce::int64) 42, 42 },
        { 2147483647.0, 2147483647 },
        { -2147483648.0, std::numeric_limits<int>::min() },
        { 2147483648.0, 0 },
        { (juce::int64) 1 << 40, 0 },
        { 1e10, 0 },
        { -1e10, 0 },
        { std::numeric_limits<double>::quiet_NaN(), 0 },
        { -std::numeric_limits<double>::infinity(), 0 },
        { "7", 0 },
        { true, 0 },
        { juce::var(), 0 },
    };
    for (const auto& c : cas)
        EXPECT_EQ(numeroDeRequete(c.n), c.attendu) << c.n.toString();
}

// A request stays recent for 120000 ms after it arrives: 119999 ms later it still is, at exactly
// 120000 it no longer is.
TEST_F(EcouteChefTest, DemandeRecentePendantCentVingtSecondes)
{
    EXPECT_FALSE(e.demandeRecente());
    maintenant = 50000.0;
    ASSERT_TRUE(demander(9));
    EXPECT_TRUE(e.demandeRecente());
    maintenant = 50000.0 + 119999.0;
    EXPECT_TRUE(e.demandeRecente());
    maintenant = 50000.0 + 120000.0;
    EXPECT_FALSE(e.demandeRecente());
    // The status itself still describes the request.
    EXPECT_FALSE(e.etatPourChef().isVoid());
    // A new request makes it recent again.
    ASSERT_TRUE(demander(10));
    EXPECT_TRUE(e.demandeRecente());
}

TEST_F(EcouteChefTest, UneMesureNeChangeAucunParametre)
{
    // The leader's path through the processor, with its own measurement and
    // its own capture fed by its block callback.
    auto& p = processeur;
    // Real rate and block size, so the capture is filled by processBlock as the host would fill
    // it.
    p.prepareToPlay(8000.0, 512);
    // Normalised value of every ranged parameter, by ID, to compare after the measurement.
    std::map<juce::String, float> avant;
    for (auto* q : p.getParameters())
        if (auto* r = dynamic_cast<juce::RangedAudioParameter*>(q))
            avant[r->getParameterID()] = q->getValue();

    auto& ecoute = p.ecouteDuChef;
    // The message goes through the processor's router, which hands it to the leader's listener.
    p.aiguillerMessage(objetJson({ { "type", "ecoute-chef" }, { "n", 11 } }));
    ASSERT_EQ(ecoute.autoInterne.etat.load(), ostrale::autoreglage::ecoute);
    p.aiguillerMessage(objetJson({ { "type", "regler" }, { "id", "seuil1" }, { "valeur", 0.1 } }));

    juce::MidiBuffer midi;
    // Stops as soon as the capture is full, or after 100 blocks of 512 samples.
    for (int i = 0; i < 100 && ecoute.autoInterne.position.load() < ecoute.autoInterne.capacite(); ++i)
    {
        juce::AudioBuffer<float> b(2, 512);
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < 512; ++k)
                b.setSample(c, k, 0.5f * (float) std::sin(0.3 * (i * 512 + k)));
        p.processBlock(b, midi);
    }
    ASSERT_EQ(ecoute.autoInterne.position.load(), ecoute.autoInterne.capacite());
    // The button's Auto has its own capture, which received nothing.
    EXPECT_EQ(p.autoReglage.position.load(), 0) << "the button's Auto was not listening";
    // The first tick starts the computation; the loop waits up to about 30 s for it, and the
    // second tick collects the result.
    ecoute.autoInterne.timerCallback();
    ASSERT_EQ(ecoute.autoInterne.etat.load(), calcul);
    for (int i = 0; i < 30000 && ! ecoute.autoInterne.calculTermine.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ecoute.autoInterne.timerCallback();

    const auto etat = ecoute.etatPourChef();
    EXPECT_EQ((int) etat["n"], 11);
    EXPECT_TRUE((bool) etat["fini"]) << texteJson(etat);
    // A real measurement of the played sine, whose settings stay unapplied.
    const auto resultat = etat["resultat"];
    ASSERT_TRUE(ostrale::reseau::estObjet(resultat)) << texteJson(etat);
    ASSERT_TRUE(ostrale::reseau::estObjet(resultat["reglages"]));
    // The measurement proposes 31 settings, returned to the leader rather than applied.
    EXPECT_EQ(resultat["reglages"].getDynamicObject()->getProperties().size(), 31);
    // Every parameter must keep exactly the value it had before the request.
    for (auto* q : p.getParameters())
    {
        if (auto* r = dynamic_cast<juce::RangedAudioParameter*>(q))
        {
            EXPECT_EQ(q->getValue(), avant[r->getParameterID()]) << r->getParameterID();
        }
    }
}
