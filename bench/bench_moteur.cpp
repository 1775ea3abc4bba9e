// Engine cost at 48 kHz stereo on pink noise with a level step.
//
// Goals (fraction of one core busy, i.e. CPU seconds per second of audio):
//   Zero Latency  <= 0.010
//   Linear Phase  <= 0.015
//   worst 64-sample block during a continuous crossover drag in Linear Phase
//   <= 0.7 ms (the block lasts 1.33 ms).
// These are goals to read off the output, not pass/fail checks.

#include "Moteur.h"
#include "SignalBanc.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
constexpr double sr = banc::frequence;
constexpr int bloc = 64;
constexpr int secondes = banc::secondes;
constexpr int echantillons = banc::echantillons;
using banc::source;

Instantane reglages(bool charge, int phase)
{
    Instantane r = banc::reglagesCharges(phase);
    if (!charge)
    {
        r = Instantane {};
        r.phase = phase;
    }
    return r;
}

double tempsCpu()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

template <typename T>
std::size_t octets(const std::vector<T>& v)
{
    return v.capacity() * sizeof(T);
}

std::size_t memoire(const Moteur& m)
{
    std::size_t total = sizeof(Moteur);
    const PhaseLineaire& l = m.lineaire;
    total += octets(l.fft.cosinus) + octets(l.fft.sinus) + octets(l.fft.inversionBits);
    total += octets(l.fenetreGauche) + octets(l.fenetreDroite) + octets(l.spectresRe) + octets(l.spectresIm);
    for (int k = 0; k < 2; ++k)
        total += octets(l.firRe[k]) + octets(l.firIm[k]) + octets(l.retardSec[k]);
    total += octets(l.accumRe) + octets(l.accumIm) + octets(l.travailRe) + octets(l.travailIm) + octets(l.noyau);
    for (int k = 0; k < 6; ++k)
        total += octets(l.sorties[k]) + octets(l.sortiesNouvelles[k]);
    for (const auto& mode : m.etats)
        for (const auto& e : mode)
            total += octets(e.maximum.valeurs) + octets(e.maximum.positions);
    return total;
}

// Runs the engine over the pink noise in 64-sample blocks; `avant` may change
// the snapshot before each block. Reports the real-time factor and the
// worst block.
template <typename Avant>
void mesurer(benchmark::State& etat, JeuVectoriel jeu, Instantane r, Avant avant, const char* objectif)
{
    auto m = std::make_unique<Moteur>();
    m->preparer(sr, 1024, 2);
    m->choisirJeu(jeu);
    std::vector<float> g(echantillons), d(echantillons);
    double cpu = 0.0, audio = 0.0, pire = 0.0;
    // Each block's cost at its best over the passes: the drag is periodic
    // in the pass, so a block's work is the same in every pass, while the
    // disturbances of a shared machine rarely hit the same block twice.
    std::vector<double> meilleurParBloc(echantillons / bloc, 1e300);
    long blocs = 0;
    auto passe = [&](bool parBloc) {
        std::copy(source(0).begin(), source(0).end(), g.begin());
        std::copy(source(1).begin(), source(1).end(), d.begin());
        for (int i = 0; i < echantillons; i += bloc)
        {
            avant(r, blocs++);
            float* canaux[2] = { g.data() + i, d.data() + i };
            if (!parBloc)
            {
                m->traiter(canaux, 2, bloc, r);
                continue;
            }
            // Thread CPU time, so that being preempted by other work on the
            // machine does not count as the engine's worst block.
            const double t0 = tempsCpu();
            m->traiter(canaux, 2, bloc, r);
            const double ms = (tempsCpu() - t0) * 1e3;
            pire = std::max(pire, ms);
            double& meilleur = meilleurParBloc[static_cast<std::size_t>(i / bloc)];
            meilleur = std::min(meilleur, ms);
        }
        benchmark::DoNotOptimize(g.data());
        benchmark::ClobberMemory();
    };
    passe(false); // warm-up: first block, caches
    for (auto _ : etat)
    {
        // The real-time factor is taken on a pass without per-block clock
        // reads, which cost a system call each; the worst block on a second.
        const double debut = tempsCpu();
        passe(false);
        cpu += tempsCpu() - debut;
        audio += secondes;
        passe(true);
    }
    etat.SetLabel(objectif);
    etat.counters["rtf"] = audio > 0.0 ? cpu / audio : 0.0;
    etat.counters["pire_bloc_ms"] = pire;
    etat.counters["pire_bloc_stable_ms"] = *std::max_element(meilleurParBloc.begin(), meilleurParBloc.end());
    etat.SetItemsProcessed(static_cast<std::int64_t>(etat.iterations()) * 2 * echantillons);
}

void sansChangement(Instantane&, long) {}

constexpr const char* objectifZl = "objectif rtf <= 0.010";
constexpr const char* objectifLp = "objectif rtf <= 0.015";

void ZeroLatenceRepos(benchmark::State& e, JeuVectoriel j) { mesurer(e, j, reglages(false, 0), sansChangement, objectifZl); }
void ZeroLatenceCharge(benchmark::State& e, JeuVectoriel j) { mesurer(e, j, reglages(true, 0), sansChangement, objectifZl); }
void PhaseLineaireRepos(benchmark::State& e, JeuVectoriel j) { mesurer(e, j, reglages(false, 1), sansChangement, objectifLp); }
void PhaseLineaireCharge(benchmark::State& e, JeuVectoriel j) { mesurer(e, j, reglages(true, 1), sansChangement, objectifLp); }

// Crossover 2 sweeps 566..1131 Hz and back every 2 s, never settling, so
// the FIRs are redesigned on the audio thread at nearly every partition.
void GlissementCoupurePhaseLineaire(benchmark::State& e, JeuVectoriel j)
{
    mesurer(
        e, j, reglages(true, 1),
        [](Instantane& r, long n) {
            const double t = static_cast<double>(n * bloc) / sr;
            r.coupures[1] = static_cast<float>(800.0 * std::exp2(0.5 * std::sin(2.0 * 3.14159265358979 * t / 2.0)));
        },
        "objectif pire bloc <= 0.7 ms");
}

void Memoire(benchmark::State& e)
{
    for (auto _ : e)
    {
        for (double f : { 48000.0, 96000.0 })
        {
            auto m = std::make_unique<Moteur>();
            m->preparer(f, 1024, 2);
            e.counters[f == 48000.0 ? "octets_48k" : "octets_96k"] = static_cast<double>(memoire(*m));
        }
    }
}
} // namespace

// With --benchmark_repetitions, the "min" row is the least disturbed by
// other work on a shared machine.
static double plusPetit(const std::vector<double>& v)
{
    return *std::min_element(v.begin(), v.end());
}

// Every engine benchmark once per instruction set this CPU runs, baseline
// first, so that the sets compare in one run.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    const std::pair<const char*, void (*)(benchmark::State&, JeuVectoriel)> mesures[] = {
        { "ZeroLatenceRepos", ZeroLatenceRepos },       { "ZeroLatenceCharge", ZeroLatenceCharge },
        { "PhaseLineaireRepos", PhaseLineaireRepos },   { "PhaseLineaireCharge", PhaseLineaireCharge },
        { "GlissementCoupurePhaseLineaire", GlissementCoupurePhaseLineaire },
    };
    for (const auto& [nom, fonction] : mesures)
        for (JeuVectoriel jeu : jeuxDisponibles())
            benchmark::RegisterBenchmark((std::string(nom) + "/" + nomJeu(jeu)).c_str(), fonction, jeu)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(6)
                ->ComputeStatistics("min", plusPetit);
    benchmark::RegisterBenchmark("Memoire", Memoire)->Iterations(1);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
