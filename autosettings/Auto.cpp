#include "autosettings/Auto.h"

#include <cmath>
#include <exception>

namespace ostrale::autoreglage
{

namespace
{
constexpr double secondesEnregistrees = 6.0;
constexpr double secondesMinimum = 2.0;
constexpr double limiteEcouteMs = 25000.0;
constexpr float seuilAudible = 0.001f;

juce::String texte(const char* utf8)
{
    return juce::String::fromUTF8(utf8);
}
} // namespace

Auto::Auto() = default;

Auto::~Auto()
{
    stopTimer();
    // Nobody will read a result any more: the analysis is told to give up
    // rather than waited out.
    abandon = true;
    if (fil.joinable())
        fil.join();
}

void Auto::preparer(double nouvelleFrequence, int nombreCanaux)
{
    std::lock_guard<std::mutex> garde(verrou);
    const int canaux = juce::jlimit(1, 2, nombreCanaux);
    const double sr = nouvelleFrequence > 0.0 && std::isfinite(nouvelleFrequence) ? nouvelleFrequence : 0.0;
    const int capaciteVoulue = (int) std::ceil(secondesEnregistrees * sr);
    const bool tailleChangee = canaux != capture.getNumChannels() || capaciteVoulue != capture.getNumSamples();

    // Same rate, layout and size: a recording in progress goes on.
    if (std::abs(sr - frequence) <= 0.5 && ! tailleChangee)
        return;

    enregistre = false;
    if (tailleChangee)
    {
        capture.setSize(canaux, capaciteVoulue, false, true, false);
        nombreCanauxCapture = capture.getNumChannels();
        for (int c = 0; c < 2; ++c)
            canauxCapture[c] = c < nombreCanauxCapture && capaciteVoulue > 0 ? capture.getWritePointer(c) : nullptr;
    }
    frequence = sr;
    position = 0;
    capaciteCapture = capture.getNumSamples();

    // What was heard at the old rate cannot be analysed at the new one: the
    // listening starts over, and its time limit with it. Presses change the
    // state under this lock too, so a cancel is never undone here.
    if (etat.load() == ecoute && capaciteVoulue > 0)
    {
        debutMs = horloge();
        enregistre = true;
    }
}

void Auto::capturer(const juce::AudioBuffer<float>& bloc)
{
    if (! enregistre.load())
        return;
    const int n = bloc.getNumSamples();
    const int canauxBloc = bloc.getNumChannels();
    const int cap = capaciteCapture.load();
    const PositionCapture::Jeton depart = position.lire();
    const int debut = PositionCapture::longueur(depart);
    if (n <= 0 || debut >= cap || canauxBloc <= 0)
        return;

    // Every channel counts for the gate, even those the capture has no room for.
    float crete = 0.0f;
    for (int c = 0; c < canauxBloc; ++c)
        crete = juce::jmax(crete, bloc.getMagnitude(c, 0, n));
    if (crete < seuilAudible)
        return;

    const int k = juce::jmin(cap - debut, n);
    for (int c = 0; c < nombreCanauxCapture; ++c)
        juce::FloatVectorOperations::copy(canauxCapture[c] + debut, bloc.getReadPointer(juce::jmin(c, canauxBloc - 1)),
                                          k);
    if (pendantCopie)
        pendantCopie();

    // A restart during the copy wins: this block belongs to the old recording.
    // A full recording stops taking blocks by its length alone: the flag
    // belongs to the message thread, since a store from here could land
    // after a restart and silence the new recording for good.
    position.avancer(depart, k);
    if (apresPublication)
        apresPublication();
}

void Auto::appuyer(juce::AudioProcessorValueTreeState& arbre)
{
    arbreParametres = &arbre;
    switch (etat.load())
    {
        case repos:
        case erreur:
            if (capacite() > 0 && analyse)
            {
                position = 0;
                definirStatut({});
                debutMs = horloge();
                etat = ecoute;
                enregistre = true;
                startTimer(100);
            }
            else
            {
                echouer(texte("le plugin n'est pas encore prêt : relance la lecture"));
            }
            break;
        case ecoute:
        {
            std::lock_guard<std::mutex> garde(verrou);
            enregistre = false;
            etat = repos;
        }
            stopTimer();
            definirStatut(texte("Auto arrêté."));
            break;
        case applique:
            appliquer(anciennesValeurs);
            anciennesValeurs.clear();
            etat = repos;
            definirStatut(texte("Réglages d'avant l'Auto remis."));
            break;
        default:
            break;
    }
}

juce::String Auto::statut()
{
    std::lock_guard<std::mutex> garde(verrou);
    return texteStatut;
}

void Auto::timerCallback()
{
    switch (etat.load())
    {
        case ecoute:
            finirEcoute();
            break;
        case calcul:
            finirCalcul();
            break;
        default:
            stopTimer();
            break;
    }
}

void Auto::finirEcoute()
{
    double frequenceCalcul = 0.0;
    {
        // A preparation on the host's thread restarts the listening under
        // this same lock: the end is decided and the capture read as one.
        std::lock_guard<std::mutex> garde(verrou);
        if (position.load() < capacite() && (horloge() - debutMs.load()) < limiteEcouteMs)
            return;

        enregistre = false;
        const int p = juce::jmin(position.load(), capacite());
        frequenceCalcul = frequence;
        if (p <= 0 || p < (int) (secondesMinimum * frequence))
        {
            frequenceCalcul = -1.0;
        }
        else
        {
            // The audio thread may still be writing past p: only samples
            // are read, through the channels' own pointers.
            copie.setSize(nombreCanauxCapture, p, false, false, true);
            for (int c = 0; c < nombreCanauxCapture; ++c)
                juce::FloatVectorOperations::copy(copie.getWritePointer(c), canauxCapture[c], p);
            etat = calcul;
        }
    }
    if (frequenceCalcul < 0.0)
    {
        echouer(texte("je n'ai rien entendu : lance la lecture d'un passage où ta piste joue, puis clique sur Auto"));
        return;
    }

    if (fil.joinable())
        fil.join();
    try
    {
        fil = creerFil([this, frequenceCalcul] { calculer(frequenceCalcul); });
    }
    catch (const std::exception&)
    {
        // Without a worker nothing would ever leave the computing state.
        echouer(texte("le calcul a échoué"));
    }
}

void Auto::finirCalcul()
{
    if (! calculTermine.load())
        return;
    if (fil.joinable())
        fil.join();
    calculTermine = false;

    if (resultat.erreur.isNotEmpty())
    {
        echouer(resultat.erreur);
        return;
    }

    anciennesValeurs.clear();
    if (arbreParametres != nullptr)
    {
        for (const auto& r : resultat.reglages)
        {
            auto* p = arbreParametres->getParameter(r.id);
            if (p == nullptr)
                continue;
            const auto& plage = p->getNormalisableRange();
            const float normalise = juce::jlimit(0.0f, 1.0f, static_cast<juce::AudioProcessorParameter*>(p)->getValue());
            anciennesValeurs.push_back({ r.id, plage.snapToLegalValue(plage.convertFrom0to1(normalise)) });
        }
    }
    appliquer(resultat.reglages);
    definirStatut(resultat.resume);
    etat = applique;
    stopTimer();
}

void Auto::calculer(double frequenceCalcul)
{
    Resultat r;
    try
    {
        if (! analyse)
            throw std::bad_function_call();
        r = analyse(copie, frequenceCalcul, abandon);
    }
    catch (...)
    {
        r = Resultat {};
        r.erreur = texte("le calcul a échoué");
    }
    // An analysis that gave up has nothing worth applying, and nobody waits.
    if (abandon.load())
        return;
    resultat = std::move(r);
    calculTermine = true;
}

void Auto::appliquer(const std::vector<Reglage>& liste)
{
    if (arbreParametres == nullptr)
        return;
    for (const auto& r : liste)
    {
        auto* p = arbreParametres->getParameter(r.id);
        // A value that is not a number has no place on any range: left alone.
        if (p == nullptr || std::isnan(r.valeur))
            continue;
        const auto& plage = p->getNormalisableRange();
        p->beginChangeGesture();
        const float v = juce::jlimit(plage.start, plage.end, r.valeur);
        p->setValueNotifyingHost(plage.convertTo0to1(plage.snapToLegalValue(v)));
        p->endChangeGesture();
    }
}

void Auto::echouer(const juce::String& message)
{
    {
        std::lock_guard<std::mutex> garde(verrou);
        enregistre = false;
        texteStatut = "Auto : " + message + ".";
        etat = erreur;
    }
    stopTimer();
}

void Auto::definirStatut(const juce::String& nouveau)
{
    std::lock_guard<std::mutex> garde(verrou);
    texteStatut = nouveau;
}

} // namespace ostrale::autoreglage
