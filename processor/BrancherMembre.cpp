/*
 * Connects a member to the processor's parameter tree: it installs the three callbacks the member
 * uses to list the parameters and to apply the leader's normalised or raw settings, and starts the
 * member thread only when it is not already running. A second call therefore only replaces the
 * callbacks, through the member's lock. The host description is written only before the thread
 * starts, since the member's fields may be assigned directly only then.
 */
#include "processor/MultibandeProcessor.h"

#include "network/Json.h"

#include <cmath>

namespace
{
// Every parameter as the leader sees it, in the processor's order.
juce::var listerParametres(juce::AudioProcessorValueTreeState& arbre)
{
    juce::Array<juce::var> liste;
    for (auto* p : arbre.processor.getParameters())
    {
        // Parameters that are not ranged are left out, since each entry needs a range and a step
        // count.
        auto* r = dynamic_cast<juce::RangedAudioParameter*>(p);
        if (r == nullptr)
            continue;
        // getValue is the normalised value in 0..1; "brut" maps it back into the parameter's own
        // range.
        const float valeur = static_cast<juce::AudioProcessorParameter*>(r)->getValue();
        auto texte = r->getCurrentValueAsText();
        const auto unite = r->getLabel();
        // The unit is appended only when the text lacks it: "3.0" with label "dB" becomes "3.0
        // dB", while "3.0 dB" stays as it is.
        if (unite.isNotEmpty() && ! texte.endsWith(unite))
            texte << " " << unite;
        liste.add(ostrale::reseau::objetJson({ { "id", r->getParameterID() },
                                               { "nom", r->getName(40) },
                                               { "valeur", (double) valeur },
                                               { "brut", (double) r->convertFrom0to1(valeur) },
                                               { "texte", texte },
                                               { "pas", r->getNumSteps() } }));
    }
    return liste;
}

// The leader's change goes to the host as one gesture, like an edit in the
// editor. A NaN never gets this far, but is refused here too.
void reglerNormalise(juce::RangedAudioParameter& p, float normalise)
{
    if (std::isnan(normalise))
        return;
    p.beginChangeGesture();
    // A leader value of 1.5 sets the maximum and -0.2 the minimum.
    p.setValueNotifyingHost(juce::jlimit(0.0f, 1.0f, normalise));
    p.endChangeGesture();
}
} // namespace

void brancherMembre(ostrale::reseau::Membre& membre, juce::AudioProcessorValueTreeState& arbre)
{
    if (! membre.isThreadRunning())
        membre.logiciel = juce::PluginHostType().getHostDescription();
    membre.installerRappels(
        [&arbre] { return listerParametres(arbre); },
        [&arbre](const juce::String& id, float valeur) {
            if (auto* p = arbre.getParameter(id))
                reglerNormalise(*p, valeur);
        },
        [&arbre](const juce::String& id, float brut) {
            // An unknown id is ignored, and a NaN is refused before any clamping or conversion.
            if (auto* p = arbre.getParameter(id); p != nullptr && ! std::isnan(brut))
            {
                const auto& plage = p->getNormalisableRange();
                // With a range of 0..10, a raw 12 is clamped to 10 and then converted to
                // normalised 1.
                reglerNormalise(*p, p->convertTo0to1(juce::jlimit(plage.start, plage.end, brut)));
            }
        });
    if (! membre.isThreadRunning())
        membre.startThread(juce::Thread::Priority::low);
}
