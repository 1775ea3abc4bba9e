// The plug-in's own threads, as a host process sees them: each instance runs
// its network member and its measurement thread under their names, and
// takes both away when it is removed.
#include "tests/commun/Hote.h"

#include <gtest/gtest.h>

namespace
{
// Names of this process's threads, as the system lists them.
int nombreDeFils(const juce::String& nom)
{
    int n = 0;
    for (const auto& tache : juce::File("/proc/self/task").findChildFiles(juce::File::findDirectories, false))
        if (tache.getChildFile("comm").loadFileAsString().trim() == nom)
            ++n;
    return n;
}

// A thread starts or ends a moment after the call that asked for it.
bool attendreFils(const juce::String& nom, int attendu)
{
    for (int essai = 0; essai < 200; ++essai)
    {
        if (nombreDeFils(nom) == attendu)
            return true;
        juce::Thread::sleep(10);
    }
    return false;
}
} // namespace

TEST(HoteFils, ChaqueInstanceALesSiensEtLesEmporte)
{
    const juce::String reseau("Reseau Ostrale"), mesures("Quorel mesures");
    ASSERT_TRUE(attendreFils(reseau, 0));
    ASSERT_TRUE(attendreFils(mesures, 0));

    auto a = Hote::charger();
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(attendreFils(reseau, 1));
    EXPECT_TRUE(attendreFils(mesures, 1));

    auto b = Hote::charger();
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(attendreFils(reseau, 2));
    EXPECT_TRUE(attendreFils(mesures, 2));

    a.reset();
    EXPECT_TRUE(attendreFils(reseau, 1));
    EXPECT_TRUE(attendreFils(mesures, 1));
    b.reset();
    EXPECT_TRUE(attendreFils(reseau, 0));
    EXPECT_TRUE(attendreFils(mesures, 0));
}
