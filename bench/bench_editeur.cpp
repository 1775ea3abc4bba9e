// What the open window costs a host: the built Quorel.vst3 is loaded as a DAW
// loads it, pink noise plays through it in real time, and the process's CPU
// time is measured with the window closed and open, turn by turn in the same
// run, at scales 1 and 2. The editor's share of one core is the difference.
//
// Run it under a display large enough for the window at scale 2:
//   xvfb-run -a -s "-screen 0 2400x1800x24" build/tests/bench/bench_editeur [seconds per phase] [turns] [scale]
// QUOREL_SEUIL sets every band's threshold (dB) so that the bands reduce.
// QUOREL_BUNDLE names another bundle to load (an older build, to compare two
// builds on the same machine at the same time).
//
// Besides the process's share, each phase prints the share of the threads
// other than the audio thread: the window's work runs there, and the audio
// thread's own cost, which moves with the machine's load, stays out of it.
#include "tests/commun/Hote.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <sys/resource.h>

// Last: its macros clash with the headers above.
#include <X11/Xlib.h>

namespace
{

using Horloge = std::chrono::steady_clock;

int ignorerErreurX(Display*, XErrorEvent*)
{
    return 0;
}

double secondesCpuDuProcessus()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return (double) u.ru_utime.tv_sec + (double) u.ru_utime.tv_usec * 1e-6 + (double) u.ru_stime.tv_sec
           + (double) u.ru_stime.tv_usec * 1e-6;
}

// CPU seconds of every thread of the process but one.
double secondesCpuSauf(long tidExclu)
{
    const double tic = (double) sysconf(_SC_CLK_TCK);
    double total = 0.0;
    if (DIR* d = opendir("/proc/self/task"))
    {
        while (const dirent* e = readdir(d))
        {
            const long tid = std::atol(e->d_name);
            if (tid <= 0 || tid == tidExclu)
                continue;
            std::ifstream f("/proc/self/task/" + std::string(e->d_name) + "/stat");
            std::string ligne;
            std::getline(f, ligne);
            // Fields after the command name, which may hold spaces.
            const auto fin = ligne.rfind(')');
            if (fin == std::string::npos)
                continue;
            std::istringstream champs(ligne.substr(fin + 2));
            std::string v;
            unsigned long long utime = 0, stime = 0;
            for (int i = 3; i <= 15 && champs >> v; ++i)
            {
                if (i == 14)
                    utime = std::stoull(v);
                else if (i == 15)
                    stime = std::stoull(v);
            }
            total += (double) (utime + stime) / tic;
        }
        closedir(d);
    }
    return total;
}

std::atomic<long> tidAudio { 0 };

struct Parts
{
    double processus = 0.0;
    double horsAudio = 0.0;
};

// Pink noise by the usual sum of seven one-pole filters of white noise,
// around −14 dBFS RMS.
class BruitRose
{
public:
    float suivant()
    {
        const float blanc = hasard.nextFloat() * 2.0f - 1.0f;
        b0 = 0.99886f * b0 + blanc * 0.0555179f;
        b1 = 0.99332f * b1 + blanc * 0.0750759f;
        b2 = 0.96900f * b2 + blanc * 0.1538520f;
        b3 = 0.86650f * b3 + blanc * 0.3104856f;
        b4 = 0.55000f * b4 + blanc * 0.5329522f;
        b5 = -0.7616f * b5 - blanc * 0.0168980f;
        const float rose = b0 + b1 + b2 + b3 + b4 + b5 + b6 + blanc * 0.5362f;
        b6 = blanc * 0.115926f;
        return 0.11f * rose;
    }

private:
    juce::Random hasard { 20261217 };
    float b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
};

// The process's share of one core while the message loop runs for a while,
// and that of its threads other than the audio thread.
Parts partDUnCoeur(double secondes)
{
    const double cpu0 = secondesCpuDuProcessus();
    const double horsAudio0 = secondesCpuSauf(tidAudio.load());
    const auto t0 = Horloge::now();
    Hote::pomperMessages(juce::roundToInt(secondes * 1000.0));
    const double mur = std::max(std::chrono::duration<double>(Horloge::now() - t0).count(), 1e-3);
    return { (secondesCpuDuProcessus() - cpu0) / mur, (secondesCpuSauf(tidAudio.load()) - horsAudio0) / mur };
}

std::unique_ptr<juce::AudioPluginInstance> chargerBundle(double frequence, int bloc)
{
    const char* autre = std::getenv("QUOREL_BUNDLE");
    if (autre == nullptr || *autre == 0)
        return Hote::charger(frequence, bloc);
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, autre);
    if (types.isEmpty())
        return nullptr;
    juce::String erreur;
    return format.createInstanceFromDescription(*types[0], frequence, bloc, erreur);
}

double mediane(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0.0 : (n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]));
}

} // namespace

int main(int argc, char** argv)
{
    XInitThreads();
    XSetErrorHandler(ignorerErreurX);
    const double secondes = argc > 1 ? std::max(0.5, std::atof(argv[1])) : 4.0;
    const int tours = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    // One scale alone (for a profile), or both.
    const float seuleEchelle = argc > 3 ? (float) std::atof(argv[3]) : 0.0f;

    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == 0)
    {
        std::fprintf(stderr, "no X display: run under xvfb-run\n");
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI initialiseur;
    auto plugin = chargerBundle(48000.0, 512);
    if (plugin == nullptr)
    {
        const char* autre = std::getenv("QUOREL_BUNDLE");
        std::fprintf(stderr, "the bundle did not load: %s\n", autre != nullptr ? autre : QUOREL_BUNDLE_CONSTRUIT);
        return 1;
    }
    plugin->prepareToPlay(48000.0, 512);

    // With QUOREL_SEUIL (dB), every band's threshold is set there, so that the
    // bands reduce and the gain curve, the chips and the band labels move.
    if (const char* seuil = std::getenv("QUOREL_SEUIL"); seuil != nullptr && *seuil != 0)
        for (auto* p : plugin->getParameters())
            if (p->getName(64).endsWith("Threshold"))
            {
                p->setValueNotifyingHost(p->getValueForText(seuil));
                std::printf("%s: %s\n", p->getName(64).toRawUTF8(), p->getCurrentValueAsText().toRawUTF8());
            }

    // The audio thread plays in real time: one block of 512 samples every
    // 10.67 ms, whatever the window does.
    std::atomic<bool> arret { false };
    std::thread audio([&] {
        tidAudio = (long) syscall(SYS_gettid);
        juce::AudioBuffer<float> tampon(2, 512);
        juce::MidiBuffer midi;
        BruitRose bruit;
        const auto periode = std::chrono::duration_cast<Horloge::duration>(std::chrono::duration<double>(512.0 / 48000.0));
        auto echeance = Horloge::now();
        while (!arret.load())
        {
            for (int n = 0; n < 512; ++n)
            {
                const float x = bruit.suivant();
                tampon.setSample(0, n, x);
                tampon.setSample(1, n, x);
            }
            plugin->processBlock(tampon, midi);
            echeance += periode;
            std::this_thread::sleep_until(echeance);
        }
    });

    // The first opening builds the framework's one-off helper windows.
    {
        std::unique_ptr<juce::AudioProcessorEditor> editeur(plugin->createEditorIfNeeded());
        FenetreHote fenetre(editeur.get());
        Hote::pomperMessages(500);
        fenetre.clearContentComponent();
    }
    Hote::pomperMessages(300);

    int resultat = 0;
    for (const float echelle : { 1.0f, 2.0f })
    {
        if (seuleEchelle > 0.0f && echelle != seuleEchelle)
            continue;
        std::vector<double> fermee, ouverte, parts, partsHorsAudio;
        for (int t = 0; t < tours; ++t)
        {
            const Parts sans = partDUnCoeur(secondes);

            std::unique_ptr<juce::AudioProcessorEditor> editeur(plugin->createEditorIfNeeded());
            if (editeur == nullptr)
            {
                std::fprintf(stderr, "no editor\n");
                resultat = 1;
                break;
            }
            editeur->setScaleFactor(echelle);
            Parts avec;
            {
                FenetreHote fenetre(editeur.get());
                // Let the window map and draw its first full picture.
                Hote::pomperMessages(700);
                if (t == 0)
                    std::printf("scale %.0f: hosted window %d x %d\n", echelle, editeur->getWidth(),
                                editeur->getHeight());
                avec = partDUnCoeur(secondes);
                fenetre.clearContentComponent();
            }
            editeur.reset();
            Hote::pomperMessages(300);

            fermee.push_back(sans.processus);
            ouverte.push_back(avec.processus);
            parts.push_back(avec.processus - sans.processus);
            partsHorsAudio.push_back(avec.horsAudio - sans.horsAudio);
            std::printf("scale %.0f, turn %d: closed %.1f %%, open %.1f %%, editor %.1f %% of one core "
                        "(threads but audio: closed %.1f %%, open %.1f %%)\n",
                        echelle, t + 1, 100.0 * sans.processus, 100.0 * avec.processus,
                        100.0 * (avec.processus - sans.processus), 100.0 * sans.horsAudio, 100.0 * avec.horsAudio);
            std::fflush(stdout);
        }
        std::printf("scale %.0f: editor's share of one core (median of %d turns): %.1f %% "
                    "(closed %.1f %%, open %.1f %%); threads but audio: %.1f %%\n",
                    echelle, tours, 100.0 * mediane(parts), 100.0 * mediane(fermee), 100.0 * mediane(ouverte),
                    100.0 * mediane(partsHorsAudio));
        std::fflush(stdout);
    }

    arret = true;
    audio.join();
    plugin->releaseResources();
    plugin.reset();
    return resultat;
}
