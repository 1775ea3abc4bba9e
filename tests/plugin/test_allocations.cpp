// The audio thread must not allocate: count every operator new made on this
// thread while processing.
#include "processor/MultibandeProcessor.h"
#include "tests/commun/Juce.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
// Thread-local, so only operator new calls made on the test thread while this flag is set are
// counted; other threads allocate freely.
thread_local bool compter = false;
thread_local long allocations = 0;
} // namespace

// Replaces the global operator new for the whole test binary. It counts when asked and takes
// memory from malloc. A zero-byte request becomes one byte, so each call still gets a distinct
// pointer, and failure throws bad_alloc.
void* operator new(std::size_t n)
{
    if (compter)
        ++allocations;
    if (void* p = std::malloc(n == 0 ? 1 : n))
        return p;
    throw std::bad_alloc();
}
// The array and nothrow forms route through counting too, so no form of new escapes the count.
void* operator new[](std::size_t n) { return operator new(n); }
// Unlike the plain form, this one returns null on failure instead of throwing.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    if (compter)
        ++allocations;
    return std::malloc(n == 0 ? 1 : n);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
// Every delete form frees with free, matching the malloc in the new forms above.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
#ifndef __cpp_sized_deallocation
// Without sized deallocation the standard header leaves these undeclared.
void operator delete(void* p, std::size_t) noexcept;
void operator delete[](void* p, std::size_t) noexcept;
#endif
// The sized forms ignore the size and free like the others.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

TEST(Allocations, AucuneDansLesBlocsApresLaPreparation)
{
    initialiserJuce();
    MultibandeProcessor p;
    // Preparation runs before counting starts, so its allocations are not counted.
    p.prepareToPlay(48000.0, 4096);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> b(2, 4096);
    juce::Random alea(7);

    auto regler = [&](const juce::String& id, float brut)
    {
        auto* param = p.arbreParametres.getParameter(id);
        param->setValueNotifyingHost(param->convertTo0to1(brut));
    };
    regler("seuil1", -30.0f);
    regler("seuil4", -30.0f);

    // Both automatic settings record while the blocks run.
    p.autoReglage.appuyer(p.arbreParametres);
    p.aiguillerMessage(juce::JSON::parse(R"({"type": "ecoute-chef", "n": 1})"));

    // Block sizes cycle through 64, 1000, 4096, 1 and 333, all within the 4096 given to
    // prepareToPlay.
    const int tailles[] = { 64, 1000, 4096, 1, 333 };
    for (int tour = 0; tour < 40; ++tour)
    {
        // Settings move between blocks, as automation and the editor make them.
        if (tour == 10)
            regler("phase", 1.0f);
        if (tour == 20)
            regler("coupe2", 1500.0f);
        if (tour == 30)
            regler("phase", 0.0f);
        const int n = tailles[tour % 5];
        // The last argument asks the buffer to keep its 4096-sample storage while its size
        // changes, rather than reallocate.
        b.setSize(2, n, false, false, true);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                b.setSample(c, i, alea.nextFloat() - 0.5f);

        // Counting covers only the processing call itself.
        compter = true;
        allocations = 0;
        // Rounds 3, 10, 17, 24, 31 and 38 take the bypassed path.
        if (tour % 7 == 3)
            p.processBlockBypassed(b, midi);
        else
            p.processBlock(b, midi);
        compter = false;
        ASSERT_EQ(allocations, 0) << "block " << tour;
    }
    // Both recorders advanced during the blocks and ended at the same position.
    EXPECT_GT(p.autoReglage.position.load(), 0);
    EXPECT_EQ(p.ecouteDuChef.autoInterne.position.load(), p.autoReglage.position.load());
    // Let the posted latency change go before the processor does.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
}
