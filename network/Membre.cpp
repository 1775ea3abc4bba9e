#include "network/Membre.h"

#include "network/Json.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace ostrale::reseau
{

Membre::Connexion::Connexion(Membre& m) : membre(m)
{
}

Membre::Connexion::~Connexion()
{
    disconnect();
}

void Membre::Connexion::connectionMade()
{
}

void Membre::Connexion::connectionLost()
{
    membre.connecte = false;
    membre.notify(); // looks again as soon as the pace of connections allows
}

void Membre::Connexion::messageReceived(const juce::MemoryBlock& charge)
{
    membre.traiterMessage(decoderMessage(charge));
}

Membre::Membre(const juce::String& p, const juce::String& r, const juce::String& v)
    : juce::Thread("Reseau Ostrale"), plugin(p), role(r), version(v),
      id(juce::Uuid().toString())
{
}

Membre::~Membre()
{
    arreter();
}

void Membre::couper()
{
    signalThreadShouldExit();
    {
        // A connection made after this point is never kept: the thread looks
        // at its exit flag under the same lock before it keeps one.
        std::lock_guard<std::mutex> garde(verrou);
        if (connexion != nullptr)
            connexion->couper();
    }
    notify();
}

void Membre::arreter()
{
    couper();
    // With the socket shut down and connection attempts looking at the exit
    // flag every few milliseconds, the thread ends at once: this never
    // reaches its time-out, whatever the leader does.
    stopThread(3000);
    oublierConnexion();
    std::lock_guard<std::mutex> garde(verrou);
    aEnvoyer.clear();
}

void Membre::installerRappels(std::function<juce::var()> liste,
                              std::function<void(const juce::String&, float)> valeur,
                              std::function<void(const juce::String&, float)> brut)
{
    std::lock_guard<std::mutex> garde(verrouRappels);
    listeParametres = std::move(liste);
    reglerValeur = std::move(valeur);
    reglerBrut = std::move(brut);
}

void Membre::installerSurMessage(std::function<void(const juce::var&)> rappel)
{
    std::lock_guard<std::mutex> garde(verrouRappels);
    surMessage = std::move(rappel);
}

void Membre::oublierConnexion()
{
    // Destroyed outside the lock: the teardown waits for a callback that may
    // be running on the message thread, and that callback may send.
    std::unique_ptr<Connexion> ancienne;
    {
        std::lock_guard<std::mutex> garde(verrou);
        ancienne = std::move(connexion);
    }
    ancienne.reset();
}

namespace
{
// The pace of the connections: a new one is never tried sooner than this
// after the previous one was made, however fast that one ended.
constexpr double ecartConnexionsMs = 250.0;
// A connection that ends sooner than this after it was made died young; a
// peer whose connections keep dying young (a program on these ports that is
// not a leader) is tried less and less often, up to this far apart. One that
// lived at least this long is looked for again at once, since the gap is
// counted from when it was made.
constexpr double ecartMaxMs = 2000.0;

// How long after a connection was made the next one may be tried, given how
// long it lived; `morts` counts the connections in a row that died young.
double ecartApresConnexion(double dureeDeVieMs, int& morts)
{
    morts = dureeDeVieMs < ecartMaxMs ? juce::jmin(morts + 1, 4) : 0;
    return juce::jmin(ecartMaxMs, ecartConnexionsMs * (double) (1 << juce::jmax(0, morts - 1)));
}
} // namespace

void Membre::attendreJusqua(double instantMs)
{
    // notify() (a loss, a removal) ends one wait early, not the pause.
    for (;;)
    {
        const auto reste = instantMs - juce::Time::getMillisecondCounterHiRes();
        if (reste <= 0.0 || threadShouldExit())
            return;
        wait(juce::jmax(1, (int) std::ceil(reste)));
    }
}

void Membre::run()
{
    double prochainExamen = 0.0;
    // When the last search made a connection (negative: it made none), and
    // how many connections in a row died young.
    double faiteA = -1.0;
    int mortsJeunes = 0;
    while (! threadShouldExit())
    {
        if (connecte.load())
        {
            // A loss seen by the connection counts even if the message thread
            // has not delivered it yet (or never runs).
            {
                std::lock_guard<std::mutex> garde(verrou);
                if (connexion == nullptr || connexion->estPerdue())
                    connecte = false;
            }
            if (connecte.load())
            {
                viderFile();
                if (juce::Time::getMillisecondCounterHiRes() >= prochainExamen)
                {
                    prochainExamen = juce::Time::getMillisecondCounterHiRes() + 250.0;
                    std::function<juce::var()> liste;
                    {
                        std::lock_guard<std::mutex> garde(verrouRappels);
                        liste = listeParametres;
                    }
                    if (liste)
                    {
                        const auto parametres = liste();
                        const auto texte = texteJson(parametres);
                        if (texte != derniersParametres)
                        {
                            derniersParametres = texte;
                            ecrire(encoderMessage(objetJson({ { "type", "parametres" }, { "parametres", parametres } })));
                        }
                    }
                }
                // Woken early by a message to send or by the loss.
                const auto reste = prochainExamen - juce::Time::getMillisecondCounterHiRes();
                wait(juce::jlimit(1, 250, (int) std::ceil(reste)));
                continue;
            }
        }
        if (faiteA >= 0.0)
        {
            // Whatever ended the last connection, and however fast: a peer
            // that drops every connection must not make this a busy loop.
            const auto vecue = juce::Time::getMillisecondCounterHiRes() - faiteA;
            attendreJusqua(faiteA + ecartApresConnexion(vecue, mortsJeunes));
            if (threadShouldExit())
                break;
        }
        // A connection that was made counts for the pace even when it was
        // lost before it could be kept.
        const bool trouve = chercherChef(faiteA);
        if (trouve)
            prochainExamen = faiteA + 250.0;
        // A pass that found no one; a loss reported late must not cut the
        // pause short.
        if (! trouve && faiteA < 0.0)
            attendreJusqua(juce::Time::getMillisecondCounterHiRes() + 2000.0);
    }
}

void Membre::viderFile()
{
    while (! threadShouldExit())
    {
        Sortant suivant;
        {
            std::lock_guard<std::mutex> garde(verrou);
            if (aEnvoyer.empty() || connexion == nullptr || connexion->estPerdue())
                return;
            suivant = std::move(aEnvoyer.front());
            aEnvoyer.pop_front();
        }
        ecrire(suivant.octets);
    }
}

void Membre::ecrire(const juce::MemoryBlock& octets)
{
    // Only this thread replaces or drops the connection while it runs, so it
    // writes without holding the lock: nobody else ever waits on the leader.
    if (connexion != nullptr)
        connexion->sendMessage(octets);
}

bool Membre::chercherChef(double& faiteA)
{
    // The previous connection goes before a new one is made, so no late
    // callback of it can clear the new connection's flag.
    oublierConnexion();
    {
        std::lock_guard<std::mutex> garde(verrou);
        aEnvoyer.clear(); // meant for the lost connection
    }
    faiteA = -1.0;
    const int base = portDeBase();
    const auto abandonner = [this] { return threadShouldExit(); };
    for (int port = base; port <= base + 5 && ! threadShouldExit(); ++port)
    {
        auto essai = std::make_unique<Connexion>(*this);
        if (! essai->connectToSocket("127.0.0.1", port, 250, abandonner))
            continue;
        faiteA = juce::Time::getMillisecondCounterHiRes();
        {
            std::lock_guard<std::mutex> garde(verrou);
            // A removal under way has already cut whatever was kept: this one
            // would escape it.
            if (threadShouldExit())
                break;
            connexion = std::move(essai);
            connecte = true;
            // Read after the store: a loss already seen is never overwritten.
            if (connexion->estPerdue())
                connecte = false;
            derniersParametres.clear();
            aEnvoyer.clear();
        }
        break;
    }
    if (! connecte.load())
    {
        oublierConnexion();
        return false;
    }
    // Written before anything that was queued since the connection was kept.
    const auto bonjour = messageBonjour();
    derniersParametres = texteJson(bonjour["parametres"]);
    ecrire(encoderMessage(bonjour));
    return true;
}

juce::var Membre::messageBonjour()
{
    juce::String copiePiste;
    {
        std::lock_guard<std::mutex> garde(verrou);
        copiePiste = piste;
    }
    std::function<juce::var()> liste;
    {
        std::lock_guard<std::mutex> garde(verrouRappels);
        liste = listeParametres;
    }
    return objetJson({ { "type", "bonjour" },
                       { "id", id },
                       { "plugin", plugin },
                       { "role", role },
                       { "version", version },
                       { "piste", copiePiste },
                       { "logiciel", logiciel },
                       { "parametres", liste ? liste() : juce::var(juce::Array<juce::var>()) } });
}

namespace
{
// What a message waiting in the queue carries, as bits: a newer message
// takes the place of a waiting one only when it carries all of it.
enum GenreSortant
{
    autre = 0,
    nomPiste = 1,     // the leader keeps only the last name
    releveMesures = 2, // the measurement thread's levels: only the newest matter
    releveStatut = 4  // the status of the leader's request: only the newest matters
};

int genreDe(const juce::var& message)
{
    const auto type = typeMessage(message);
    if (type == "ecoute-chef")
        return releveStatut;
    if (type == "mesures")
        return releveMesures | (message.hasProperty("ecouteChef") ? releveStatut : 0);
    return type == "piste" ? nomPiste : autre;
}
} // namespace

void Membre::envoyer(const juce::var& message)
{
    const int genre = genreDe(message);
    auto octets = encoderMessage(message);
    {
        std::lock_guard<std::mutex> garde(verrou);
        if (connexion == nullptr || ! connecte.load())
            return;
        if (genre != autre)
        {
            // The newer one goes to the back, after what was queued before it.
            // A status waiting for the leader never gives way to a report
            // without one: it may be the request's last (its result).
            for (auto it = aEnvoyer.begin(); it != aEnvoyer.end();)
                it = it->genre != autre && (it->genre & genre) == it->genre ? aEnvoyer.erase(it) : std::next(it);
        }
        else if ((size_t) std::count_if(aEnvoyer.begin(), aEnvoyer.end(), [](const Sortant& x) { return x.genre == autre; })
                 >= sortantsMax)
            return;
        aEnvoyer.push_back({ std::move(octets), genre });
    }
    notify();
}

void Membre::definirPiste(const juce::String& nom)
{
    {
        std::lock_guard<std::mutex> garde(verrou);
        if (nom == piste)
            return;
        piste = nom;
    }
    envoyer(objetJson({ { "type", "piste" }, { "piste", nom } }));
}

void Membre::traiterMessage(const juce::var& message)
{
    const auto type = typeMessage(message);
    if (type == "bienvenue")
        return;
    if (type != "regler")
    {
        std::function<void(const juce::var&)> rappel;
        {
            std::lock_guard<std::mutex> garde(verrouRappels);
            rappel = surMessage;
        }
        if (rappel)
            rappel(message);
        return;
    }

    const bool parBrut = message.getDynamicObject()->hasProperty("brut");
    std::function<void(const juce::String&, float)> regler;
    {
        std::lock_guard<std::mutex> garde(verrouRappels);
        regler = parBrut ? reglerBrut : reglerValeur;
    }
    if (! regler)
        return;
    // A missing value or null reads as 0, a numeric text as its number.
    const auto valeur = static_cast<double>(message[parBrut ? "brut" : "valeur"]);
    if (std::isnan(valeur))
        return; // never lets a NaN reach a parameter
    regler(message["parametre"].toString(), (float) juce::jlimit((double) -FLT_MAX, (double) FLT_MAX, valeur));
}

} // namespace ostrale::reseau
