#pragma once

// What every fuzz target needs around the code it feeds: the framework alive
// on the fuzzer's thread, which thereby is the message thread, and a way to
// stop at the first broken promise with the input that broke it.
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille);

namespace fuzz
{
// The framework lives until the process ends: its shutdown would run among
// static destructors in no order we control. Reachable, so not a leak.
// Also moves the instance network of the instances a target builds to ports
// of this process's own, so that they never meet a leader running on the
// machine.
inline void initialiserJuce()
{
    const auto port = juce::String(30000 + (int) (::getpid() % 5000) * 6);
    ::setenv("OSTRALE_PORT_ESSAI", port.toRawUTF8(), 1);
    static auto* initialiseur = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused(initialiseur);
}

// A fuzzer ends through exit(): what a target built (instances with running
// threads) is taken down by an exit handler, registered once all of it exists
// so that it runs before the statics that its construction created.
inline void arreterALaSortie(void (*arret)())
{
    std::atexit(arret);
}

// Aborts, so that libFuzzer saves the input as a crash.
[[noreturn]] inline void echec(const char* promesse)
{
    std::fprintf(stderr, "broken: %s\n", promesse);
    std::abort();
}

inline void exiger(bool vrai, const char* promesse)
{
    if (! vrai)
        echec(promesse);
}

// The seed corpus is made of real inputs: with QUOREL_GRAINES naming a folder,
// a target writes the inputs it builds from the real code there, then goes on.
inline void ecrireGraine(const char* nom, const void* octets, std::size_t taille)
{
    const char* dossier = std::getenv("QUOREL_GRAINES");
    if (dossier == nullptr)
        return;
    juce::File(dossier).getChildFile(nom).replaceWithData(octets, taille);
}
} // namespace fuzz
