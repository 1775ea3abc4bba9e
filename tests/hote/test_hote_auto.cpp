// The AUTO button in a real host: a click on the open editor listens to the
// playing track, changes the parameters as the host sees them, and a second
// click puts every one of them back. And an instance removed while it
// analyses goes at once, without waiting for the analysis.
#include "network/Json.h"
#include "tests/commun/FauxChef.h"
#include "tests/commun/Hote.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <iostream>
#include <map>
#include <thread>
#include <vector>

// Last: its macros clash with the headers above.
#include "tests/commun/FenetresX.h"

namespace
{

// The deepest window of this process with the editor's size: the module's
// own window, inside the host's.
Window fenetreDuModule(Display* affichage)
{
    Window trouvee = 0;
    int profondeurTrouvee = -1;
    parcourirFenetres(affichage, [&](Window w, int profondeur) {
        XWindowAttributes a;
        if (profondeur > profondeurTrouvee && fenetreDeCeProcessus(affichage, w)
            && XGetWindowAttributes(affichage, w, &a) != 0 && a.width == 1040 && a.height == 712)
        {
            trouvee = w;
            profondeurTrouvee = profondeur;
        }
    });
    return trouvee;
}

// A left click (press then release) at a point of a window, as the X server
// would deliver it.
void cliquer(Display* affichage, Window w, int x, int y)
{
    Window racine = DefaultRootWindow(affichage), enfant = 0;
    int xr = 0, yr = 0;
    XTranslateCoordinates(affichage, w, racine, x, y, &xr, &yr, &enfant);
    for (int type : { ButtonPress, ButtonRelease })
    {
        XEvent e {};
        e.xbutton.type = type;
        e.xbutton.display = affichage;
        e.xbutton.window = w;
        e.xbutton.root = racine;
        e.xbutton.subwindow = 0;
        e.xbutton.time = CurrentTime;
        e.xbutton.x = x;
        e.xbutton.y = y;
        e.xbutton.x_root = xr;
        e.xbutton.y_root = yr;
        e.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
        e.xbutton.button = Button1;
        e.xbutton.same_screen = 1;
        XSendEvent(affichage, w, 1, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
        XFlush(affichage);
        Hote::pomperMessages(50);
    }
}

// The change gestures the host receives, per parameter index.
struct Gestes : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int i) override { ++debuts[i]; }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int i) override { ++fins[i]; }
    std::map<int, int> debuts, fins;
};

// A playing track, as a host's audio thread feeds it, faster than real
// time: noise with a slow swell.
class Joueur
{
public:
    explicit Joueur(juce::AudioPluginInstance& p) : plugin(p)
    {
        fil = std::thread([this] { jouer(); });
    }

    ~Joueur()
    {
        arret = true;
        fil.join();
    }

private:
    void jouer()
    {
        juce::AudioBuffer<float> tampon(2, 512);
        juce::MidiBuffer midi;
        juce::Random hasard(11);
        int bloc = 0;
        while (! arret.load())
        {
            const float enveloppe = 0.2f + 0.3f * (float) ((bloc++ % 40) < 20);
            for (int c = 0; c < 2; ++c)
                for (int n = 0; n < 512; ++n)
                    tampon.setSample(c, n, enveloppe * (hasard.nextFloat() * 2.0f - 1.0f));
            plugin.processBlock(tampon, midi);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    juce::AudioPluginInstance& plugin;
    std::atomic<bool> arret { false };
    std::thread fil;
};

std::vector<float> valeurs(juce::AudioPluginInstance& plugin)
{
    std::vector<float> v;
    for (auto* p : plugin.getParameters())
        v.push_back(p->getValue());
    return v;
}

// Pumps the host's messages until the condition holds or about 30 s passed.
bool attendre(const std::function<bool()>& condition)
{
    for (int i = 0; i < 300; ++i)
    {
        if (condition())
            return true;
        Hote::pomperMessages(100);
    }
    return condition();
}

} // namespace

TEST(HoteAuto, UnClicRegleLesBandesLeSecondRemetTout)
{
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == 0)
        GTEST_SKIP() << "no X display (run under xvfb-run)";
    Display* affichage = XOpenDisplay(nullptr);
    ASSERT_NE(affichage, nullptr);
    {
        auto plugin = Hote::charger(48000.0, 512);
        ASSERT_NE(plugin, nullptr);
        plugin->prepareToPlay(48000.0, 512);
        const auto avant = valeurs(*plugin);

        auto joueur = std::make_unique<Joueur>(*plugin);

        std::unique_ptr<juce::AudioProcessorEditor> editeur(plugin->createEditorIfNeeded());
        ASSERT_NE(editeur, nullptr);
        {
            FenetreHote fenetre(editeur.get());
            Hote::pomperMessages(400);
            const Window module = fenetreDuModule(affichage);
            ASSERT_NE(module, 0u);

            Gestes gestes;
            plugin->addListener(&gestes);

            // The AUTO button sits at (576, 14), 196 x 32, in the editor.
            cliquer(affichage, module, 576 + 98, 14 + 16);
            const bool change = attendre([&] { return valeurs(*plugin) != avant; });
            ASSERT_TRUE(change) << "the analysis changed no parameter";
            // Let the rest of the settings arrive: they come in one go.
            Hote::pomperMessages(300);
            const auto apres = valeurs(*plugin);
            int changes = 0;
            for (size_t i = 0; i < avant.size(); ++i)
                changes += apres[i] != avant[i] ? 1 : 0;
            EXPECT_GE(changes, 4);
            // Every band setting of the result, each as its own gesture.
            EXPECT_EQ(gestes.debuts.size(), 31u);
            for (const auto& [indice, nombre] : gestes.debuts)
            {
                EXPECT_EQ(nombre, 1) << indice;
                EXPECT_EQ(gestes.fins[indice], 1) << indice;
            }

            cliquer(affichage, module, 576 + 98, 14 + 16);
            attendre([&] { return valeurs(*plugin) == avant; });
            const auto remis = valeurs(*plugin);
            for (size_t i = 0; i < avant.size(); ++i)
                EXPECT_EQ(remis[i], avant[i]) << plugin->getParameters()[(int) i]->getName(64);
            for (const auto& [indice, nombre] : gestes.debuts)
                EXPECT_EQ(nombre, 2) << indice;
            plugin->removeListener(&gestes);

            fenetre.clearContentComponent();
        }
        editeur.reset();
        joueur.reset();
        Hote::pomperMessages(50);
        plugin->releaseResources();
    }
    XCloseDisplay(affichage);
}

TEST(HoteAuto, UneInstanceRetireePendantUneAnalyseA192kHzPartSansLAttendre)
{
    // The leader asks for a measurement; once the instance reports that it
    // computes, the host stops playing and removes it. The analysis of 6 s
    // at 192 kHz takes far longer than that removal may: the instance must
    // leave it unfinished. Several runs, each timed from release to unload.
    constexpr double frequence = 192000.0;
    // The module's description is read first: that makes a short-lived
    // instance, which must be gone before the stand-in leader listens.
    const auto description = Hote::description();
    std::vector<double> durees;
    for (int essai = 0; essai < 3; ++essai)
    {
        SCOPED_TRACE(essai);
        FauxChef chef(ostrale::reseau::portDeBase());
        ASSERT_TRUE(chef.enEcoute());
        juce::VST3PluginFormat format;
        juce::String erreur;
        auto plugin = format.createInstanceFromDescription(description, frequence, 512, erreur);
        ASSERT_NE(plugin, nullptr) << erreur;
        plugin->prepareToPlay(frequence, 512);
        ASSERT_TRUE(chef.accepter(8000));
        ASSERT_FALSE(chef.attendreType("bonjour").isVoid());

        auto joueur = std::make_unique<Joueur>(*plugin);
        ASSERT_TRUE(chef.envoyer(ostrale::reseau::objetJson({ { "type", "ecoute-chef" }, { "n", essai + 1 } })));
        bool enCalcul = false;
        const auto fin = juce::Time::getMillisecondCounter() + 60000u;
        while (! enCalcul && juce::Time::getMillisecondCounter() < fin)
            if (auto trame = chef.lireTrame(1000))
            {
                const auto etat = ostrale::reseau::decoderMessage(*trame)["ecouteChef"];
                ASSERT_FALSE((bool) etat["fini"]) << "the analysis ended before the removal";
                enCalcul = etat["phase"].toString() == "calcul";
            }
        ASSERT_TRUE(enCalcul);

        joueur.reset();
        const double debut = juce::Time::getMillisecondCounterHiRes();
        plugin->releaseResources();
        plugin.reset();
        durees.push_back(juce::Time::getMillisecondCounterHiRes() - debut);
        // Generous beside the goal of a few tens of milliseconds, so that a
        // loaded machine does not fail it; waiting out the analysis takes
        // seconds.
        EXPECT_LT(durees.back(), 250.0);
    }
    std::cout << "[ removal mid-analysis at 192 kHz, ms ]";
    for (double d : durees)
        std::cout << " " << juce::String(d, 1);
    std::cout << std::endl;
}
