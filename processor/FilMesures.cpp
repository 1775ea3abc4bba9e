/*
 * Turns the audio thread's accumulators into the reports the member sends to the leader.
 * prendreReleve takes the peaks by exchange and the reduction totals as differences from the
 * previous reading kept in dejaPris, so only one thread may call it. messagePourChef builds the
 * message from one such reading. FilMesures::run ties them together every 300 ms and hands the
 * result to the member's queue, which never waits on the leader.
 */
#include "processor/FilMesures.h"

#include "network/Json.h"

using ostrale::reseau::objetJson;

Releve prendreReleve(CompteursMesures& c)
{
    Releve r;
    r.niveauEntree = c.niveauEntree.exchange(0.0f);
    for (int b = 0; b < 4; ++b)
    {
        r.creteReduction[b] = c.creteReduction[b].exchange(0.0f);
        r.creteNiveau[b] = c.creteNiveau[b].exchange(0.0f);
    }
    // Sums and count come from one consistent reading, so they cover the
    // same blocks whatever the audio thread was doing.
    const auto totaux = c.reduction.lire();
    for (int b = 0; b < 4; ++b)
        r.sommeReduction[b] = totaux.somme[b] - c.dejaPris.somme[b];
    r.echantillons = totaux.echantillons - c.dejaPris.echantillons;
    // Only this thread reads and writes dejaPris, so the next difference starts exactly at these
    // totals.
    c.dejaPris = totaux;
    return r;
}

juce::var messagePourChef(const Releve& r, bool connecte, double maintenantMs, double dernierSonMs,
                          bool demandeRecente, const std::function<juce::var()>& etatPourChef)
{
    if (! connecte)
        return {};

    // No audible block yet reads 0, whatever the clock says.
    const bool sonRecent = dernierSonMs > 0.0 && maintenantMs - dernierSonMs < 1000.0 && r.echantillons > 0;
    if (! sonRecent)
    {
        if (! demandeRecente)
            return {};
        // Built by hand so that it holds only the type and the status.
        auto* o = new juce::DynamicObject();
        juce::var message(o);
        o->setProperty("type", "ecoute-chef");
        // A missing callback sends a void status rather than failing.
        o->setProperty("ecouteChef", etatPourChef ? etatPourChef() : juce::var());
        return message;
    }

    juce::Array<juce::var> bandes;
    double reduction = 0.0;
    double reductionCrete = 0.0;
    for (int b = 0; b < 4; ++b)
    {
        // sonRecent guarantees a count above zero, so this never divides by zero: a sum of 600
        // over 300 samples gives a mean of 2.
        const double moyenne = r.sommeReduction[b] / (double) r.echantillons;
        // A mean that is not a number leaves the maximum where it was.
        if (moyenne > reduction)
            reduction = moyenne;
        if ((double) r.creteReduction[b] > reductionCrete)
            reductionCrete = (double) r.creteReduction[b];
        bandes.add(objetJson({ { "bande", nomsBandes[b] },
                               { "reduction", moyenne },
                               { "reductionCrete", (double) r.creteReduction[b] },
                               { "niveau", (double) versDecibels(r.creteNiveau[b]) } }));
    }

    auto message = objetJson({ { "type", "mesures" },
                               { "entree", (double) versDecibels(r.niveauEntree) },
                               { "reduction", reduction },
                               { "reductionCrete", reductionCrete },
                               { "bandes", bandes } });
    if (demandeRecente)
        message.getDynamicObject()->setProperty("ecouteChef", etatPourChef ? etatPourChef() : juce::var());
    return message;
}

MultibandeProcessor::FilMesures::FilMesures(MultibandeProcessor& p)
    : juce::Thread(p.getName() + " mesures"), processeur(p)
{
}

void MultibandeProcessor::FilMesures::run()
{
    auto& lien = processeur.membre;
    auto& ecoute = processeur.ecouteDuChef;
    // Built once, outside the loop; it refers to the processor's member object, which outlives
    // this thread.
    const std::function<juce::var()> etatPourChef = [&ecoute] { return ecoute.etatPourChef(); };
    while (! threadShouldExit())
    {
        // Returns early when the thread is told to stop, and the loop condition then ends it.
        wait(300);
        const double maintenant = juce::Time::getMillisecondCounterHiRes();
        // Taken even when not connected, so peaks gathered while disconnected are dropped and the
        // first report covers only the last pass.
        const auto releve = prendreReleve(processeur.compteurs);
        const bool connecte = lien.connecte.load();
        // The listening status is only asked for when it can be sent.
        const bool demandeRecente = connecte && ecoute.demandeRecente();
        const auto message = messagePourChef(releve, connecte, maintenant, processeur.compteurs.dernierSon.load(),
                                             demandeRecente, etatPourChef);
        if (! message.isVoid())
            lien.envoyer(message);
    }
}
