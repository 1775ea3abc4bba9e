// The audio path must never allocate. This file replaces the global
// allocation functions for the whole test program; they only count while a
// test asks them to.

#include "Moteur.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace
{
std::atomic<bool> compter { false };
std::atomic<long> allocations { 0 };

void* allouer(std::size_t taille)
{
    if (compter.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(taille == 0 ? 1 : taille))
        return p;
    throw std::bad_alloc();
}

struct Compteur
{
    Compteur()
    {
        allocations = 0;
        compter = true;
    }
    ~Compteur() { compter = false; }
};
} // namespace

void* operator new(std::size_t taille) { return allouer(taille); }
void* operator new[](std::size_t taille) { return allouer(taille); }
void* operator new(std::size_t taille, const std::nothrow_t&) noexcept
{
    try
    {
        return allouer(taille);
    }
    catch (...)
    {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

TEST(Allocations, AucuneDansTraiterApresPreparer)
{
    for (int canaux : { 2, 1 })
    {
        auto m = std::make_unique<Moteur>();
        m->preparer(48000.0, 1024, canaux);
        std::vector<float> g(1024), d(1024);
        float* audio[2] = { g.data(), d.data() };
        Instantane r;
        for (auto& b : r.bandes)
        {
            b.seuil = -30.0f;
            b.ratio = 4.0f;
            b.gain = 2.0f;
        }
        long total = 0;
        // Zero latency, a switch to linear phase, a continuous crossover drag
        // with redesigns while heard, solo, delta and a switch back.
        for (int bloc = 0; bloc < 400; ++bloc)
        {
            for (int i = 0; i < 1024; ++i)
                g[static_cast<std::size_t>(i)] = d[static_cast<std::size_t>(i)] =
                    static_cast<float>(0.8 * std::sin(0.02 * (bloc * 1024 + i)));
            r.phase = bloc >= 20 && bloc < 350 ? 1 : 0;
            r.coupures[1] = 800.0f + 10.0f * static_cast<float>(bloc % 100);
            r.coupures[2] = 5000.0f - 20.0f * static_cast<float>(bloc % 50);
            r.bandes[2].solo = bloc % 60 > 40;
            r.delta = bloc % 90 > 80;
            Compteur c;
            m->traiter(audio, canaux, bloc % 3 == 0 ? 1024 : 333, r);
            total += allocations.load();
        }
        EXPECT_EQ(total, 0) << canaux;
        EXPECT_GT(m->lineaire.jeuCourant + m->compteur, 0u);
    }
    // The counter does see allocations.
    Compteur c;
    auto v = std::make_unique<std::vector<int>>(10);
    EXPECT_GE(allocations.load(), 2);
}
