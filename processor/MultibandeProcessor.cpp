#include "processor/MultibandeProcessor.h"

#include "editor/MultibandeEditor.h"

#include "autosettings/Analyse.h"
#include "processor/Etat.h"
#include "processor/FilMesures.h"

#include <cmath>

namespace
{
const juce::Identifier typeEtat { "QUOREL" };

bool estFini(float x)
{
    return std::isfinite(x);
}

// A restored block may leave parameters out: they keep their values, but the
// framework then gives each of them an entry without a value, which the next
// save would write as such and the restore after it would read as the
// default. A value out of range, or not a number, is clamped into the
// parameter but stays as written in the tree when the clamped value is the
// one already in force. So each parameter's entry (the last child naming it,
// the one the framework follows) is made to hold the value in force.
void ecrireValeursEnVigueur(juce::AudioProcessorValueTreeState& arbre)
{
    static const juce::Identifier id { "id" }, valeur { "value" };
    for (auto* p : arbre.processor.getParameters())
    {
        const auto& parametre = dynamic_cast<juce::RangedAudioParameter&>(*p);
        juce::ValueTree entree;
        for (const auto& enfant : arbre.state)
            if (enfant.getProperty(id).toString() == parametre.getParameterID())
                entree = enfant;
        const float enVigueur = arbre.getRawParameterValue(parametre.getParameterID())->load();
        if (entree.isValid() && (! entree.hasProperty(valeur) || (float) entree.getProperty(valeur) != enVigueur))
            entree.setProperty(valeur, enVigueur, nullptr);
    }
}

// The framework reads "nan" as not a number and hands it on to the parameter
// unclamped, which would then feed it to the audio. Such a value says nothing
// about the setting, so its entry is read as one without a value: the
// parameter takes its default, as the framework does for a missing value.
void ecarterValeursNonNombres(juce::XmlElement& xml)
{
    static const juce::Identifier valeur { "value" };
    for (auto* entree : xml.getChildIterator())
        if (entree->hasAttribute(valeur) && std::isnan((double) juce::var(entree->getStringAttribute(valeur))))
            entree->removeAttribute(valeur);
}
} // namespace

MultibandeProcessor::MultibandeProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Entree", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Sortie", juce::AudioChannelSet::stereo(), true)),
      arbreParametres(*this, nullptr, typeEtat, creerParametres()),
      membre("Quorel", "plugin", "1.0.0")
{
    for (auto& x : anneauSpectre)
        x.store(0.0f);
    for (int b = 0; b < 4; ++b)
    {
        creteReductionEditeur[b].store(0.0f);
        creteNiveauEditeur[b].store(0.0f);
    }
    longueurLineaire = moteur.lineaire.fft.longueur;

    const auto brut = [this](const juce::String& id) { return arbreParametres.getRawParameterValue(id); };
    for (int i = 1; i <= 3; ++i)
        paramCoupures.push_back(brut("coupe" + juce::String(i)));
    for (int b = 1; b <= 4; ++b)
    {
        const juce::String n(b);
        paramSeuils.push_back(brut("seuil" + n));
        paramRatios.push_back(brut("ratio" + n));
        paramAttaques.push_back(brut("attaque" + n));
        paramRelaches.push_back(brut("relache" + n));
        paramGains.push_back(brut("gain" + n));
        paramSolos.push_back(brut("solo" + n));
        paramBypass.push_back(brut("bypass" + n));
    }
    paramPhase = brut("phase");
    paramSortie = brut("sortie");
    paramMix = brut("mix");
    paramDelta = brut("delta");

    filMesures = std::make_unique<FilMesures>(*this);
    filMesures->startThread(juce::Thread::Priority::low);

    // Everything a leader's message can reach is installed before the member
    // thread starts, so the first request is never dropped or failed.
    autoReglage.analyse = [this](const juce::AudioBuffer<float>& enregistrement, double frequence,
                                 const std::atomic<bool>& abandon)
    { return analyseAuto(enregistrement, frequence, abandon); };
    ecouteDuChef.mesure = [this](const juce::AudioBuffer<float>& enregistrement, double frequence,
                                 const juce::var& requete, const std::atomic<bool>& abandon)
    { return mesureChef(enregistrement, frequence, requete, abandon); };
    membre.installerSurMessage([this](const juce::var& message) { aiguillerMessage(message); });

    brancherMembre(membre, arbreParametres);
}

MultibandeProcessor::~MultibandeProcessor()
{
    cancelPendingUpdate();
    // The link goes down before any thread is stopped, so none of them can be
    // waiting on the leader when it is asked to end.
    membre.couper();
    filMesures->stopThread(2000);
    // A leader's message is delivered on the message thread, which may be
    // another thread than this one: the member goes quiet before the objects
    // its messages reach are destroyed.
    membre.installerSurMessage({});
    membre.arreter();
}

const juce::String MultibandeProcessor::getName() const
{
    return "Quorel";
}

bool MultibandeProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto entree = layouts.getMainInputChannelSet();
    const auto sortie = layouts.getMainOutputChannelSet();
    if (entree != sortie || entree.size() == 0)
        return false;
    return entree == juce::AudioChannelSet::mono() || entree == juce::AudioChannelSet::stereo();
}

int MultibandeProcessor::nombreCanauxTraites() const
{
    return juce::jlimit(1, 2, getMainBusNumInputChannels());
}

void MultibandeProcessor::prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const int c = nombreCanauxTraites();
    moteur.preparer(sampleRate, maximumExpectedSamplesPerBlock, c);
    longueurLineaire = moteur.lineaire.fft.longueur;

    const int latence = latenceActuelle();
    latenceEnAttente = latence;
    setLatencySamples(latence);

    autoReglage.preparer(sampleRate, c);
    ecouteDuChef.autoInterne.preparer(sampleRate, c);
}

void MultibandeProcessor::lireCoupures(double coupures[3]) const
{
    for (size_t i = 0; i < 3; ++i)
        coupures[i] = (double) paramCoupures[i]->load();
}

ostrale::autoreglage::Resultat MultibandeProcessor::analyseAuto(const juce::AudioBuffer<float>& enregistrement,
                                                                double frequence, const std::atomic<bool>& abandon)
{
    double coupures[3];
    lireCoupures(coupures);
    return ostrale::autoreglage::analyserEnResultat(enregistrement, frequence, coupures, &abandon);
}

juce::var MultibandeProcessor::mesureChef(const juce::AudioBuffer<float>& enregistrement, double frequence,
                                          const juce::var&, const std::atomic<bool>& abandon)
{
    double coupures[3];
    lireCoupures(coupures);
    return ostrale::autoreglage::analyserEnJson(enregistrement, frequence, coupures, &abandon);
}

void MultibandeProcessor::aiguillerMessage(const juce::var& message)
{
    ecouteDuChef.recevoir(message, arbreParametres);
}

int MultibandeProcessor::latenceActuelle() const
{
    return paramPhase->load() > 0.5f ? longueurLineaire.load() : 0;
}

void MultibandeProcessor::handleAsyncUpdate()
{
    setLatencySamples(latenceEnAttente.load());
}

Instantane MultibandeProcessor::prendreInstantane() const
{
    Instantane s = reglagesParDefaut;
    for (int i = 0; i < 3; ++i)
        s.coupures[i] = arrondirAuPas(paramCoupures[(size_t) i]->load(), 1.0);
    for (size_t b = 0; b < 4; ++b)
    {
        auto& r = s.bandes[b];
        r.seuil = arrondirAuPas(paramSeuils[b]->load(), 10.0);
        r.ratio = arrondirAuPas(paramRatios[b]->load(), 100.0);
        r.attaque = arrondirAuPas(paramAttaques[b]->load(), 10.0);
        r.relache = arrondirAuPas(paramRelaches[b]->load(), 1.0);
        r.gain = arrondirAuPas(paramGains[b]->load(), 10.0);
        r.solo = paramSolos[b]->load() > 0.5f;
        r.bypass = paramBypass[b]->load() > 0.5f;
    }
    s.phase = paramPhase->load() > 0.5f ? 1 : 0;
    s.sortie = arrondirAuPas(paramSortie->load(), 10.0);
    s.mix = arrondirAuPas(paramMix->load(), 1.0);
    s.delta = paramDelta->load() > 0.5f;
    return s;
}

void MultibandeProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    traiterBloc(buffer, false);
}

void MultibandeProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    traiterBloc(buffer, true);
}

void MultibandeProcessor::traiterBloc(juce::AudioBuffer<float>& buffer, bool contourne)
{
    juce::ScopedNoDenormals sansDenormaux;

    const int n = buffer.getNumSamples();
    const int c = nombreCanauxTraites();
    for (int canal = c; canal < buffer.getNumChannels(); ++canal)
        buffer.clear(canal, 0, n);
    if (n <= 0 || buffer.getNumChannels() < c)
        return;

    autoReglage.capturer(buffer);
    ecouteDuChef.autoInterne.capturer(buffer);

    Instantane s = prendreInstantane();
    if (contourne)
    {
        // The host's bypass runs the normal path made transparent, so the
        // latency and the filters stay as they are and nothing clicks.
        s.sortie = 0.0f;
        s.mix = 0.0f;
        s.delta = false;
    }
    else
    {
        float crete = 0.0f;
        for (int canal = 0; canal < c; ++canal)
            crete = juce::jmax(crete, buffer.getMagnitude(canal, 0, n));
        if (crete > 0.001f)
            compteurs.dernierSon.store(juce::Time::getMillisecondCounterHiRes());
        maxAtomique(compteurs.niveauEntree, crete);
    }

    const int latence = s.phase == 1 ? moteur.lineaire.fft.longueur : 0;
    if (latence != latenceEnAttente.load())
    {
        latenceEnAttente.exchange(latence);
        triggerAsyncUpdate();
    }

    traiterParTranches(buffer, c, s);
}

void MultibandeProcessor::traiterParTranches(juce::AudioBuffer<float>& buffer, int nombreCanaux,
                                             const Instantane& s)
{
    float* p0 = buffer.getWritePointer(0);
    float* p1 = nombreCanaux > 1 ? buffer.getWritePointer(1) : nullptr;
    const int n = buffer.getNumSamples();
    int b = positionSpectre.load();
    double sommes[4] = {};

    for (int debut = 0; debut < n; debut += tailleTranche)
    {
        const int m = juce::jmin(tailleTranche, n - debut);
        float* canaux[2] = { p0 + debut, p1 != nullptr ? p1 + debut : nullptr };
        moteur.traiter(canaux, nombreCanaux, m, s);

        for (int j = 0; j < 4; ++j)
        {
            if (std::isfinite(moteur.sommeReductionTranche[j]))
                sommes[j] += moteur.sommeReductionTranche[j];
            maxAtomique(compteurs.creteReduction[j], moteur.creteReductionTranche[j]);
            maxAtomique(compteurs.creteNiveau[j], moteur.creteNiveauTranche[j]);
            maxAtomique(creteReductionEditeur[j], moteur.creteReductionTranche[j]);
            maxAtomique(creteNiveauEditeur[j], moteur.creteNiveauTranche[j]);
        }

        for (int i = debut; i < debut + m; ++i)
        {
            float x = p1 != nullptr ? (p1[i] + p0[i]) * 0.5f : p0[i];
            if (! estFini(x))
                x = 0.0f;
            anneauSpectre[b & (tailleAnneau - 1)].store(x, std::memory_order_relaxed);
            b = (b + 1) & 0x3FFFFFFF;
        }
    }

    positionSpectre.store(b, std::memory_order_release);
    compteurs.reduction.ajouter(sommes, n);
}

juce::AudioProcessorEditor* MultibandeProcessor::createEditor()
{
    return new MultibandeEditor(*this);
}

void MultibandeProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    const auto etat = arbreParametres.copyState();
    const auto xml = etat.createXml();
    if (xml == nullptr)
        return;
    destData = ecrireEtat(*xml);
}

void MultibandeProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    if (auto xml = lireEtat(data, sizeInBytes, typeEtat.toString()))
    {
        ecarterValeursNonNombres(*xml);
        arbreParametres.replaceState(juce::ValueTree::fromXml(*xml));
        ecrireValeursEnVigueur(arbreParametres);
    }
}

void MultibandeProcessor::updateTrackProperties(const TrackProperties& properties)
{
    // This framework gives an empty name when the host gave none.
    if (properties.name.isNotEmpty())
        membre.definirPiste(properties.name);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new MultibandeProcessor();
}
