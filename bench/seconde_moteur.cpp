// One second of the benchmark signal through the engine, busy settings, in
// 512-sample blocks: the program to run under callgrind to count what
// Moteur::traiter executes, e.g.
//   valgrind --tool=callgrind --toggle-collect='Moteur::traiter*' bench/seconde_moteur 1
// Arguments: 0 Zero Latency (default) or 1 Linear Phase, then the
// instruction set: sse2, avx2 or avx512 (default: the widest this CPU runs).

#include "Moteur.h"
#include "SignalBanc.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>
#include <xmmintrin.h>

int main(int argc, char** argv)
{
    const int phase = argc > 1 ? std::atoi(argv[1]) : 0;
    _mm_setcsr(_mm_getcsr() | 0x8040); // FTZ | DAZ, as on the audio thread

    const Instantane r = banc::reglagesCharges(phase == 1 ? 1 : 0);

    auto m = std::make_unique<Moteur>();
    m->preparer(banc::frequence, 512, 2);
    if (argc > 2)
        for (JeuVectoriel j : { JeuVectoriel::sse2, JeuVectoriel::avx2, JeuVectoriel::avx512 })
            if (std::strcmp(argv[2], j == JeuVectoriel::sse2 ? "sse2" : j == JeuVectoriel::avx2 ? "avx2" : "avx512") == 0)
                m->choisirJeu(j);
    std::fprintf(stderr, "%s\n", nomJeu(m->jeuVectoriel));
    // The second second: the loud part of the signal, after the step.
    const int debut = static_cast<int>(banc::frequence);
    std::vector<float> g(banc::source(0).begin() + debut, banc::source(0).begin() + 2 * debut);
    std::vector<float> d(banc::source(1).begin() + debut, banc::source(1).begin() + 2 * debut);
    for (int i = 0; i + 512 <= debut; i += 512)
    {
        float* canaux[2] = { g.data() + i, d.data() + i };
        m->traiter(canaux, 2, 512, r);
    }
    // A fingerprint of every output bit, to tell whether a change of the
    // engine left the samples alone.
    std::uint64_t empreinte = 1469598103934665603ull;
    for (const std::vector<float>* canal : { &g, &d })
        for (float x : *canal)
        {
            std::uint32_t bits;
            std::memcpy(&bits, &x, sizeof bits);
            empreinte = (empreinte ^ bits) * 1099511628211ull;
        }
    std::printf("%016llx\n", static_cast<unsigned long long>(empreinte));
    return 0;
}
