#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

// The bands' reduction sums and the sample count they were summed over only
// mean something together: a report that took a block's sums without its
// count would skew every mean. The audio thread, the only writer, adds each
// block to running totals inside a sequence number that is odd while it
// writes; a reader retries until it has read totals that no block was
// changing. The writer never waits, and a reader waits at most one block's
// few stores.
class TotauxReduction
{
public:
    struct Valeurs
    {
        double somme[4] = {};
        std::int64_t echantillons = 0;
    };

    // Audio thread only.
    void ajouter(const double (&sommes)[4], std::int64_t n) noexcept
    {
        // Each total is stored with release: a reader that sees any of them
        // also sees the odd sequence number stored before it, and retries.
        const auto s = sequence.load(std::memory_order_relaxed);
        sequence.store(s + 1, std::memory_order_relaxed);
        for (int b = 0; b < 4; ++b)
            somme[b].store(somme[b].load(std::memory_order_relaxed) + sommes[b], std::memory_order_release);
        if (auto* crochet = pendantAjout.load(std::memory_order_relaxed))
            crochet();
        echantillons.store(echantillons.load(std::memory_order_relaxed) + n, std::memory_order_release);
        sequence.store(s + 2, std::memory_order_release);
    }

    // Any thread.
    Valeurs lire() const noexcept
    {
        Valeurs v;
        for (;;)
        {
            const auto avant = sequence.load(std::memory_order_acquire);
            if ((avant & 1u) == 0)
            {
                for (int b = 0; b < 4; ++b)
                    v.somme[b] = somme[b].load(std::memory_order_acquire);
                v.echantillons = echantillons.load(std::memory_order_acquire);
                if (sequence.load(std::memory_order_relaxed) == avant)
                    return v;
            }
            // The writer may have been descheduled mid-block: let it run.
            std::this_thread::yield();
        }
    }

    // Called by the writer between a block's sums and its count; the tests
    // take a report there. Never set in the plug-in.
    static inline std::atomic<void (*)()> pendantAjout { nullptr };

private:
    std::atomic<std::uint64_t> sequence { 0 };
    std::atomic<double> somme[4] { { 0.0 }, { 0.0 }, { 0.0 }, { 0.0 } };
    std::atomic<std::int64_t> echantillons { 0 };
};

// Meter accumulators: the peaks are raised by the audio thread and taken (and
// reset) by the measurement thread with atomic exchanges; the reduction
// totals only grow, and the measurement thread reports the difference from
// what it took last time.
struct CompteursMesures
{
    std::atomic<double> dernierSon { 0.0 };
    std::atomic<float> niveauEntree { 0.0f };
    std::atomic<float> creteReduction[4] { { 0.0f }, { 0.0f }, { 0.0f }, { 0.0f } };
    std::atomic<float> creteNiveau[4] { { 0.0f }, { 0.0f }, { 0.0f }, { 0.0f } };
    TotauxReduction reduction;
    // The totals at the last report; the one reader's own.
    TotauxReduction::Valeurs dejaPris;
};
