#pragma once

#include "processor/MultibandeProcessor.h"

#include <functional>

// What one pass of the measurement thread took from the accumulators.
struct Releve
{
    float niveauEntree = 0.0f;
    double sommeReduction[4] = {};
    float creteReduction[4] = {};
    float creteNiveau[4] = {};
    std::int64_t echantillons = 0;
};

// Takes every accumulator and leaves it at zero, one exchange each, so the
// next report covers exactly the time since this one.
Releve prendreReleve(CompteursMesures& compteurs);

// What a pass sends to the leader, or a void var when it sends nothing:
// "mesures" while connected and fed with audio in the last second (with the
// listening status last while a leader request is recent), otherwise the
// status alone while a request is recent.
juce::var messagePourChef(const Releve& releve, bool connecte, double maintenantMs, double dernierSonMs,
                          bool demandeRecente, const std::function<juce::var()>& etatPourChef);

// Reports the instance's levels and gain reductions to the leader every
// 300 ms. The audio thread never waits for it: all it takes from the audio
// side comes through atomic exchanges.
class MultibandeProcessor::FilMesures : public juce::Thread
{
public:
    explicit FilMesures(MultibandeProcessor& p);
    void run() override;

    MultibandeProcessor& processeur;
};
