/*
 * Answers the leader's listening requests by driving a private Auto whose analysis hook is
 * mesurer. recevoir counts and stores each request, and lancer starts a capture tagged with that
 * count. timerCallback retries lancer while the Auto is still computing. mesurer runs on the
 * Auto's worker and keeps its measurement only if no newer request arrived. demandeRecente and
 * etatPourChef read the shared state under verrou to report progress, a result or an error.
 */
#include "autosettings/EcouteChef.h"

#include "network/Json.h"

#include <cmath>
#include <limits>

namespace ostrale::autoreglage
{

namespace
{
constexpr double dureeRecenteMs = 120000.0;
} // namespace

// The cast truncates toward zero, so 3.9 gives 3 and -2.5 gives -2; a bool is not numeric here and
// gives 0.
int numeroDeRequete(const juce::var& n)
{
    if (! (n.isInt() || n.isInt64() || n.isDouble()))
        return 0;
    const double x = (double) n;
    if (! std::isfinite(x) || x < (double) std::numeric_limits<int>::min()
        || x > (double) std::numeric_limits<int>::max())
        return 0;
    return (int) x;
}

EcouteChef::EcouteChef()
{
    // Each capture the internal Auto analyses goes through mesurer on the Auto's worker thread.
    autoInterne.analyse = [this](const juce::AudioBuffer<float>& enregistrement, double frequence,
                                 const std::atomic<bool>& abandon) { return mesurer(enregistrement, frequence, abandon); };
}

EcouteChef::~EcouteChef()
{
    // Stops the retry timer so timerCallback cannot call lancer during destruction.
    stopTimer();
}

bool EcouteChef::recevoir(const juce::var& message, juce::AudioProcessorValueTreeState& arbre)
{
    if (reseau::typeMessage(message) != "ecoute-chef")
        return false;

    arbreParametres = &arbre;
    {
        std::lock_guard<std::mutex> garde(verrou);
        // Counted before lancer so the count lancer captures is this request's. The lock is
        // released first because lancer takes verrou itself, and std::mutex is not recursive.
        ++demandes;
    }
    // The internal Auto leaves the previous request's final state before the
    // new number becomes visible, so the new request is never reported with
    // the previous one's error or result.
    lancer();

    std::lock_guard<std::mutex> garde(verrou);
    requete = message;
    numero = numeroDeRequete(message["n"]);
    derniereMesure = juce::var();
    // Reset so that a leader reusing the previous number does not get the previous answer.
    numeroRepondu = 0;
    instantRequeteMs = horloge();
    return true;
}

void EcouteChef::lancer()
{
    if (arbreParametres == nullptr)
        return;
    const int e = autoInterne.etat.load();
    // The Auto is not restarted mid-computation; the restart is deferred, and timerCallback polls
    // every 100 ms.
    if (e == calcul)
    {
        relanceEnAttente = true;
        startTimer(100);
        return;
    }
    if (e == ecoute || e == applique)
        autoInterne.appuyer(*arbreParametres);
    {
        std::lock_guard<std::mutex> garde(verrou);
        // Taken just before the press that starts the capture, so its measurement is tied to the
        // latest accepted request.
        demandeCapturee = demandes;
    }
    autoInterne.appuyer(*arbreParametres);
}

void EcouteChef::timerCallback()
{
    if (! relanceEnAttente.load())
    {
        stopTimer();
        return;
    }
    // Polling continues while the Auto computes. The flag is cleared before lancer so that a
    // second deferral can set it and restart the timer.
    if (autoInterne.etat.load() != calcul)
    {
        relanceEnAttente = false;
        stopTimer();
        lancer();
    }
}

Resultat EcouteChef::mesurer(const juce::AudioBuffer<float>& enregistrement, double frequence,
                             const std::atomic<bool>& abandon)
{
    juce::var q;
    juce::uint64 demande = 0;
    {
        // Copied under the lock; the possibly long mesure call then runs unlocked, so etatPourChef
        // is not blocked.
        std::lock_guard<std::mutex> garde(verrou);
        q = requete;
        demande = demandeCapturee;
    }

    juce::var m;
    if (mesure)
    {
        try
        {
            // A missing callback or an exception leaves m void, which becomes the failure error
            // below.
            m = mesure(enregistrement, frequence, q, abandon);
        }
        catch (...)
        {
            m = juce::var();
        }
    }

    Resultat r;
    r.resume = juce::String::fromUTF8("Mesuré pour le mix auto d'Ilvarone.");
    if (! reseau::estObjet(m))
        r.erreur = juce::String::fromUTF8("la mesure a échoué");
    else if (m.getDynamicObject()->hasProperty("erreur") && ! m["erreur"].isMethod())
        r.erreur = m["erreur"].toString();

    {
        std::lock_guard<std::mutex> garde(verrou);
        // A measurement of a capture started for an older request is dropped,
        // and so is one that gave up half-way.
        if (demandes == demande && ! abandon.load())
        {
            // Example: a capture tagged 1, then a second request during mesure raises demandes to
            // 2; since 2 != 1, derniereMesure stays void as recevoir left it.
            derniereMesure = m;
            numeroRepondu = numero;
        }
    }
    return r;
}

bool EcouteChef::demandeRecente()
{
    double t = 0.0;
    {
        std::lock_guard<std::mutex> garde(verrou);
        t = instantRequeteMs;
    }
    // Zero means no request yet; otherwise the request is recent for 120000 ms after it was
    // accepted.
    return t > 0.0 && horloge() - t < dureeRecenteMs;
}

juce::var EcouteChef::etatPourChef()
{
    juce::var m;
    int n = 0, r = 0;
    double t = 0.0;
    {
        std::lock_guard<std::mutex> garde(verrou);
        m = derniereMesure;
        n = numero;
        r = numeroRepondu;
        t = instantRequeteMs;
    }
    // No report before any request, or when the leader's number was unusable and numeroDeRequete
    // gave 0.
    if (n == 0 || t <= 0.0)
        return {};

    auto* objet = new juce::DynamicObject();
    juce::var etatChef(objet);
    objet->setProperty("n", n);

    const int e = autoInterne.etat.load();
    const bool relance = relanceEnAttente.load();

    // A stored answer for this number beats the Auto's state, but not while a restart is pending.
    if (! relance && r == n && reseau::estObjet(m))
    {
        objet->setProperty("fini", true);
        if (m.getDynamicObject()->hasProperty("erreur"))
            objet->setProperty("erreur", m["erreur"]);
        else
            objet->setProperty("resultat", m);
        return etatChef;
    }

    if (! relance && e == erreur)
    {
        // Keeps the text between the 7-character marker and the last period, e.g. "x Auto : abc."
        // gives "abc"; with no marker the error is empty.
        juce::String s = autoInterne.statut();
        const int debut = s.indexOf("Auto : ");
        s = debut < 0 ? juce::String() : s.substring(debut + 7);
        const int point = s.lastIndexOfChar('.');
        if (point >= 0)
            s = s.substring(0, point);
        objet->setProperty("fini", true);
        objet->setProperty("erreur", s);
        return etatChef;
    }

    const int capacite = autoInterne.capacite();
    // Fraction of the capture filled, 0 when the capacity is 0; a pending restart also reports as
    // calcul.
    const float progression = capacite > 0 ? (float) autoInterne.position.load() / (float) capacite : 0.0f;
    objet->setProperty("fini", false);
    objet->setProperty("phase", e == calcul || relance ? "calcul" : "ecoute");
    objet->setProperty("progression", progression);
    return etatChef;
}

} // namespace ostrale::autoreglage
