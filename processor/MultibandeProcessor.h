#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "Moteur.h"
#include "autosettings/Auto.h"
#include "autosettings/EcouteChef.h"
#include "network/Membre.h"
#include "processor/CompteursMesures.h"
#include "processor/Parametres.h"

#include <atomic>
#include <memory>
#include <vector>

// On Linux the framework's asynchronous update takes a lock and writes to a
// socket, which the audio thread must never do; a latency change is instead
// flagged through an atomic and picked up by a short message-thread timer.
class SignalAsynchrone : private juce::Timer
{
public:
    void triggerAsyncUpdate() noexcept { enAttente.store(true); }
    void cancelPendingUpdate() noexcept
    {
        stopTimer();
        enAttente.store(false);
    }
    virtual void handleAsyncUpdate() = 0;

protected:
    SignalAsynchrone() { startTimer(10); }
    ~SignalAsynchrone() override { stopTimer(); }

private:
    void timerCallback() override
    {
        if (enAttente.exchange(false))
            handleAsyncUpdate();
    }

    std::atomic<bool> enAttente { false };
};

class MultibandeProcessor : public juce::AudioProcessor, private SignalAsynchrone
{
public:
    class FilMesures;

    static constexpr int tailleAnneau = 8192;
    static constexpr int tailleTranche = 1024;

    MultibandeProcessor();
    ~MultibandeProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed(juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool supportsMPE() const override { return false; }
    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    // A host lists the one program by its name, and a VST3 program must have one.
    const juce::String getProgramName(int) override { return "Default"; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    void updateTrackProperties(const TrackProperties& properties) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;
    bool canAddBus(bool) const override { return false; }
    bool canRemoveBus(bool) const override { return false; }

    // Safe on the audio and the message thread: atomic loads only.
    Instantane prendreInstantane() const;
    int latenceActuelle() const;

    // The analyses installed in the two Autos: they read the crossovers as
    // they are when the worker runs, and give up when `abandon` rises.
    // Worker threads.
    ostrale::autoreglage::Resultat analyseAuto(const juce::AudioBuffer<float>& enregistrement, double frequence,
                                               const std::atomic<bool>& abandon);
    juce::var mesureChef(const juce::AudioBuffer<float>& enregistrement, double frequence, const juce::var& requete,
                         const std::atomic<bool>& abandon);
    // Message thread: a leader message that is not a parameter change.
    void aiguillerMessage(const juce::var& message);

    juce::AudioProcessorValueTreeState arbreParametres;
    Moteur moteur;
    ostrale::reseau::Membre membre;
    CompteursMesures compteurs;
    std::atomic<float> anneauSpectre[tailleAnneau];
    std::atomic<int> positionSpectre { 0 };
    std::atomic<float> creteReductionEditeur[4];
    std::atomic<float> creteNiveauEditeur[4];
    std::atomic<int> latenceEnAttente { 0 };
    // The linear-phase length as the last preparation left it, for readers on
    // other threads than the one that prepares.
    std::atomic<int> longueurLineaire { 0 };
    std::vector<std::atomic<float>*> paramCoupures;
    std::vector<std::atomic<float>*> paramSeuils, paramRatios, paramAttaques, paramRelaches,
        paramGains, paramSolos, paramBypass;
    std::atomic<float>* paramPhase = nullptr;
    std::atomic<float>* paramSortie = nullptr;
    std::atomic<float>* paramMix = nullptr;
    std::atomic<float>* paramDelta = nullptr;
    std::unique_ptr<FilMesures> filMesures;
    ostrale::autoreglage::Auto autoReglage;
    ostrale::autoreglage::EcouteChef ecouteDuChef;

private:
    void handleAsyncUpdate() override;
    int nombreCanauxTraites() const;
    void lireCoupures(double coupures[3]) const;
    void traiterBloc(juce::AudioBuffer<float>& buffer, bool contourne);
    void traiterParTranches(juce::AudioBuffer<float>& buffer, int nombreCanaux, const Instantane& instantane);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MultibandeProcessor)
};

// Gives the network member the host's description and the parameter
// callbacks, then starts its thread.
void brancherMembre(ostrale::reseau::Membre& membre, juce::AudioProcessorValueTreeState& arbre);
