// The plug-in's own window in a real host: opened and closed again and again
// while audio runs, with no crash, no window left behind and no assertion.
#include "tests/commun/Hote.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

// Last: its macros clash with the headers above.
#include "tests/commun/FenetresX.h"

namespace
{

// Everything written to stderr while it lives, for counting the framework's
// logged assertion failures (the module's own copy of the framework logs them
// there too).
class CaptureErreurs
{
public:
    CaptureErreurs()
    {
        std::fflush(stderr);
        fichier = std::tmpfile();
        ancien = dup(STDERR_FILENO);
        if (fichier != nullptr && ancien >= 0)
            dup2(fileno(fichier), STDERR_FILENO);
    }

    ~CaptureErreurs() { rendre(); }

    juce::String rendre()
    {
        if (ancien >= 0)
        {
            std::fflush(stderr);
            dup2(ancien, STDERR_FILENO);
            close(ancien);
            ancien = -1;
        }
        if (fichier == nullptr)
            return texte;
        std::rewind(fichier);
        juce::MemoryOutputStream lu;
        char morceau[4096];
        size_t n;
        while ((n = std::fread(morceau, 1, sizeof(morceau), fichier)) > 0)
            lu.write(morceau, n);
        std::fclose(fichier);
        fichier = nullptr;
        texte = lu.toString();
        // Give the text back to the real stderr so that it shows in the log.
        std::fputs(texte.toRawUTF8(), stderr);
        return texte;
    }

private:
    std::FILE* fichier = nullptr;
    int ancien = -1;
    juce::String texte;
};

int compterOccurrences(const juce::String& texte, const juce::String& motif)
{
    int n = 0;
    for (int i = texte.indexOf(motif); i >= 0; i = texte.indexOf(i + motif.length(), motif))
        ++n;
    return n;
}

// The X windows of this process at any depth, the host's and the module's.
int compterFenetresX(Display* affichage)
{
    int total = 0;
    parcourirFenetres(affichage, [&](Window w, int) { total += fenetreDeCeProcessus(affichage, w) ? 1 : 0; });
    return total;
}

void ouvrirEtFermer(juce::AudioPluginInstance& plugin, int pompeMs, Display* affichage = nullptr)
{
    std::unique_ptr<juce::AudioProcessorEditor> editeur(plugin.createEditorIfNeeded());
    ASSERT_NE(editeur, nullptr);
    EXPECT_EQ(editeur->getWidth(), 1040);
    EXPECT_EQ(editeur->getHeight(), 712);
    {
        FenetreHote fenetre(editeur.get());
        Hote::pomperMessages(pompeMs);
        if (affichage != nullptr)
        {
            EXPECT_GE(compterFenetresX(affichage), 2) << "the host's window and the module's own";
        }
        fenetre.clearContentComponent();
    }
    editeur.reset();
    Hote::pomperMessages(20);
    EXPECT_EQ(plugin.getActiveEditor(), nullptr);
}

} // namespace

TEST(EditeurHote, OuvertEtFermeEnBoucleSousLAudio)
{
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == 0)
        GTEST_SKIP() << "no X display (run under xvfb-run)";

    Display* affichage = XOpenDisplay(nullptr);
    ASSERT_NE(affichage, nullptr);

    CaptureErreurs capture;
    {
        auto plugin = Hote::charger(48000.0, 512);
        ASSERT_NE(plugin, nullptr);
        ASSERT_TRUE(plugin->hasEditor());
        plugin->prepareToPlay(48000.0, 512);

        std::atomic<bool> arret { false };
        std::atomic<int> blocs { 0 };
        std::thread audio([&] {
            juce::AudioBuffer<float> tampon(2, 512);
            juce::MidiBuffer midi;
            juce::Random hasard(7);
            while (!arret.load())
            {
                for (int c = 0; c < 2; ++c)
                    for (int n = 0; n < 512; ++n)
                        tampon.setSample(c, n, 0.5f * (hasard.nextFloat() * 2.0f - 1.0f));
                plugin->processBlock(tampon, midi);
                ++blocs;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });

        // The first opening makes the framework's one-off helper windows.
        ouvrirEtFermer(*plugin, 300);
        const int fenetresAvant = compterFenetresX(affichage);
        const int composantsAvant = juce::Desktop::getInstance().getNumComponents();

        for (int i = 0; i < 12; ++i)
            ouvrirEtFermer(*plugin, 60 + 20 * (i % 4), affichage);

        EXPECT_EQ(compterFenetresX(affichage), fenetresAvant);
        EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), composantsAvant);

        arret = true;
        audio.join();
        EXPECT_GT(blocs.load(), 50);
        plugin->releaseResources();
    }
    const auto erreurs = capture.rendre();
    EXPECT_EQ(compterOccurrences(erreurs, "JUCE Assertion failure"), 0) << erreurs;

    XCloseDisplay(affichage);
}
