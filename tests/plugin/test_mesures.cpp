// The measurement reports: what one pass takes from the accumulators and
// what it sends to the leader.
#include "network/Json.h"
#include "processor/FilMesures.h"
#include "tests/commun/Juce.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <thread>

using ostrale::reseau::objetJson;
using ostrale::reseau::texteJson;

namespace
{
// Checks how one measurement pass turns accumulated counters into the message for the leader.
// `releveType` builds a fixed four-band `Releve` that the text and send-choice tests share.
// `etatSept` is the state callback whose object is embedded under "ecouteChef". The parameterised
// table checks which message type `messagePourChef` picks from the connection, the time since the
// last sound, the block's sample count and a recent request. `prendreReleve` must copy the
// counters and clear them. The last test uses the `TotauxReduction::pendantAjout` hook to start a
// pass in the middle of `ajouter`, and checks that the sums and the count are taken together.
Releve releveType()
{
    Releve r;
    r.niveauEntree = 0.5f;
    r.echantillons = 1000;
    const double sommes[4] = { 2000.0, -500.0, 0.0, 1500.0 };
    const float cretes[4] = { 3.5f, 0.0f, 0.25f, 6.0f };
    const float niveaux[4] = { 1.0f, 0.0f, 0.1f, -1.0f };
    for (int b = 0; b < 4; ++b)
    {
        r.sommeReduction[b] = sommes[b];
        r.creteReduction[b] = cretes[b];
        r.creteNiveau[b] = niveaux[b];
    }
    return r;
}

// State callback for the send tests: the "ecoute-chef" row expects exactly this object, {"n": 7,
// "fini": false}, in the message.
const std::function<juce::var()> etatSept = [] { return objetJson({ { "n", 7 }, { "fini", false } }); };
} // namespace

TEST(RapportMesures, TexteExactDUnPassageAvecSon)
{
    initialiserJuce();
    // Expected figures: entree is 20·log10(0.5) = -6.0206. Each band's reduction is its sum over
    // 1000 samples (2000 gives 2.0, -500 gives -0.5). The top-level reduction is the largest of
    // these, 2.0, and reductionCrete is the largest peak, 6.0. Level 1.0 gives 0 dB and 0.1 gives
    // -20 dB, while 0.0 and -1.0 both give the -150 floor. No "ecouteChef" key appears because no
    // request is recent.
    const auto m = messagePourChef(releveType(), true, 10000.0, 9500.0, false, etatSept);
    EXPECT_EQ(texteJson(m),
              "{\"type\": \"mesures\", \"entree\": -6.020600318908691, \"reduction\": 2.0, \"reductionCrete\": 6.0, "
              "\"bandes\": [{\"bande\": \"Low\", \"reduction\": 2.0, \"reductionCrete\": 3.5, \"niveau\": 0.0}, "
              "{\"bande\": \"Low Mid\", \"reduction\": -0.5, \"reductionCrete\": 0.0, \"niveau\": -150.0}, "
              "{\"bande\": \"High Mid\", \"reduction\": 0.0, \"reductionCrete\": 0.25, \"niveau\": -20.0}, "
              "{\"bande\": \"High\", \"reduction\": 1.5, \"reductionCrete\": 6.0, \"niveau\": -150.0}]}");
}

TEST(RapportMesures, MaximaGenerauxPartentDeZeroEtIgnorentNaN)
{
    initialiserJuce();
    // Every band average is negative (-0.1 to -0.4) and every peak is -1, so both maxima can come
    // out as 0.0 only because they start from zero.
    Releve r = releveType();
    for (int b = 0; b < 4; ++b)
    {
        r.sommeReduction[b] = -100.0 * (b + 1);
        r.creteReduction[b] = -1.0f;
    }
    // A NaN sum must become JSON null for its band and must not take over the overall maximum.
    r.sommeReduction[2] = std::numeric_limits<double>::quiet_NaN();
    // An empty callback is enough here because no state is requested.
    const auto m = messagePourChef(r, true, 10000.0, 9500.0, false, {});
    EXPECT_EQ(texteJson(m["reduction"]), "0.0");
    EXPECT_EQ(texteJson(m["reductionCrete"]), "0.0");
    EXPECT_EQ(texteJson(m["bandes"][2]["reduction"]), "null");

    // A zero input level is written as the -150 dB floor, not as minus infinity.
    r.niveauEntree = 0.0f;
    EXPECT_EQ(texteJson(messagePourChef(r, true, 10000.0, 9500.0, false, {})["entree"]), "-150.0");
}

// One row of the send-choice table. An `echantillons` of 0 stands for a host that delivered no
// samples.
struct CasEnvoi
{
    const char* nom;
    bool connecte;
    double maintenant;
    double dernierSon;
    std::int64_t echantillons;
    bool demandeRecente;
    const char* attendu; // type sent, or "" for nothing
    bool avecEtat;       // "mesures" carries "ecouteChef" last
};

class ChoixDeLEnvoi : public ::testing::TestWithParam<CasEnvoi>
{
};

TEST_P(ChoixDeLEnvoi, SelonConnexionSonEtDemande)
{
    initialiserJuce();
    const auto& c = GetParam();
    Releve r = releveType();
    r.echantillons = c.echantillons;
    // `etatSept` is passed in every row, so a missing "ecouteChef" key comes from the choice logic
    // and not from a missing callback.
    const auto m = messagePourChef(r, c.connecte, c.maintenant, c.dernierSon, c.demandeRecente, etatSept);
    EXPECT_EQ(ostrale::reseau::typeMessage(m), juce::String(c.attendu)) << c.nom;
    if (juce::String(c.attendu) == "mesures")
    {
        const auto& proprietes = m.getDynamicObject()->getProperties();
        // A "mesures" message has five keys (type, entree, reduction, reductionCrete, bandes). A
        // recent request adds "ecouteChef" as the sixth.
        EXPECT_EQ(proprietes.size(), c.avecEtat ? 6 : 5) << c.nom;
        if (c.avecEtat)
        {
            EXPECT_EQ(proprietes.getName(5).toString(), "ecouteChef") << c.nom;
        }
    }
    if (juce::String(c.attendu) == "ecoute-chef")
    {
        EXPECT_EQ(texteJson(m), "{\"type\": \"ecoute-chef\", \"ecouteChef\": {\"n\": 7, \"fini\": false}}");
    }
}

// A gap of 999 between `maintenant` and `dernierSon` still counts as sound, but a gap of exactly
// 1000 does not. A `dernierSon` of 0 means no sound yet, and zero samples suppress the measures
// even with recent sound. Under silence or a stopped host, a request sends "ecoute-chef" alone.
// When disconnected, nothing is sent even with a request.
INSTANTIATE_TEST_SUITE_P(
    Table, ChoixDeLEnvoi,
    ::testing::Values(CasEnvoi { "son recent", true, 10000.0, 9001.0, 512, false, "mesures", false },
                      CasEnvoi { "son recent et demande", true, 10000.0, 9001.0, 512, true, "mesures", true },
                      CasEnvoi { "silence d'une seconde", true, 10000.0, 9000.0, 512, false, "", false },
                      CasEnvoi { "silence et demande", true, 10000.0, 9000.0, 512, true, "ecoute-chef", false },
                      CasEnvoi { "jamais de son", true, 500.0, 0.0, 512, false, "", false },
                      CasEnvoi { "hote arrete", true, 10000.0, 9900.0, 0, false, "", false },
                      CasEnvoi { "hote arrete et demande", true, 10000.0, 9900.0, 0, true, "ecoute-chef", false },
                      CasEnvoi { "deconnecte", false, 10000.0, 9900.0, 512, true, "", false }));

TEST(RapportMesures, UnPassagePrendEtRemetAZero)
{
    CompteursMesures c;
    c.niveauEntree = 0.25f;
    // Adds one block: per-band sums 1 to 4 over 77 samples.
    c.reduction.ajouter({ 1.0, 2.0, 3.0, 4.0 }, 77);
    for (int b = 0; b < 4; ++b)
    {
        c.creteReduction[b] = 2.0f + (float) b;
        c.creteNiveau[b] = 0.5f;
    }
    c.dernierSon = 1234.0;
    // The first pass must return exactly what was accumulated, including per-band peaks and
    // levels.
    const auto r = prendreReleve(c);
    EXPECT_EQ(r.niveauEntree, 0.25f);
    EXPECT_EQ(r.echantillons, 77);
    EXPECT_EQ(r.sommeReduction[3], 4.0);
    EXPECT_EQ(r.creteReduction[2], 4.0f);
    EXPECT_EQ(r.creteNiveau[0], 0.5f);

    // A second pass with nothing new returns all zeros, which shows that the first pass reset
    // every counter.
    const auto vide = prendreReleve(c);
    EXPECT_EQ(vide.niveauEntree, 0.0f);
    EXPECT_EQ(vide.echantillons, 0);
    for (int b = 0; b < 4; ++b)
    {
        EXPECT_EQ(vide.sommeReduction[b], 0.0);
        EXPECT_EQ(vide.creteReduction[b], 0.0f);
        EXPECT_EQ(vide.creteNiveau[b], 0.0f);
    }
    // The time of the last audible block belongs to the audio thread.
    EXPECT_EQ(c.dernierSon.load(), 1234.0);

    // The next block is reported alone.
    c.reduction.ajouter({ 10.0, 0.0, 0.0, 0.0 }, 5);
    // Expected: 5 samples and a sum of 10, not 82 and 11, because the earlier block was cleared.
    const auto suivant = prendreReleve(c);
    EXPECT_EQ(suivant.echantillons, 5);
    EXPECT_EQ(suivant.sommeReduction[0], 10.0);
}

namespace
{
// A pass taken by the measurement thread while the audio thread is between
// a block's sums and its count.
struct PassageAuMilieu
{
    // The hook is set to a static function, so the state it shares with the test lives in static
    // members.
    static inline CompteursMesures* compteurs = nullptr;
    static inline std::thread passage;
    static inline std::atomic<bool> rendu { false };
    static inline Releve releve;

    // Runs inside `ajouter`, between the sums and the count. It clears the hook first so that it
    // fires only for this one block.
    static void auMilieu()
    {
        TotauxReduction::pendantAjout = nullptr;
        // The pass runs on another thread because it has to wait for `ajouter`, which is blocked
        // in this call, to finish the block.
        passage = std::thread([] {
            releve = prendreReleve(*compteurs);
            rendu = true;
        });
        // Whatever the wait, the pass must not come back with half a block.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // After 50 ms the pass must still be blocked. It may finish only once `ajouter` has
        // returned.
        EXPECT_FALSE(rendu.load());
    }
};
} // namespace

TEST(RapportMesures, UnPassageAuMilieuDUnBlocPrendSommesEtCompteEnsemble)
{
    CompteursMesures c;
    // 4096 samples reduced by 3, 0, 1.5 and 6 dB each.
    constexpr std::int64_t n = 4096;
    const double parEchantillon[4] = { 3.0, 0.0, 1.5, 6.0 };
    const double sommes[4] = { 3.0 * n, 0.0, 1.5 * n, 6.0 * n };
    // A first block with a plain pass shows that the counters work before the hook is installed.
    c.reduction.ajouter(sommes, n);
    const auto premier = prendreReleve(c);
    EXPECT_EQ(premier.echantillons, n);

    PassageAuMilieu::compteurs = &c;
    PassageAuMilieu::rendu = false;
    TotauxReduction::pendantAjout = &PassageAuMilieu::auMilieu;
    // This `ajouter` fires the hook mid-block. The thread is joined only after `ajouter` returns,
    // which lets the pass complete.
    c.reduction.ajouter(sommes, n);
    PassageAuMilieu::passage.join();

    const auto& r = PassageAuMilieu::releve;
    // The pass must see the whole second block: n samples, with sums that divide back exactly
    // (12288 / 4096 = 3.0).
    ASSERT_EQ(r.echantillons, n);
    for (int b = 0; b < 4; ++b)
        EXPECT_EQ(r.sommeReduction[b] / (double) r.echantillons, parEchantillon[b]) << b;
    // The mid-block pass took and cleared everything, so nothing is left for the next one.
    EXPECT_EQ(prendreReleve(c).echantillons, 0);
}
