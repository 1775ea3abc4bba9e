// Quorel's engine beside the multiband compressors a Linux user already has,
// hosted as LV2 plug-ins through lilv, in one process on one core.
//
// Every contender runs the same 4 s of stereo pink noise with a level step in
// 512-sample blocks, every band compressing (threshold -30 dB, ratio 4; Quorel
// busy with +2 dB gains). The cost is the thread's CPU time over the 4 s,
// best of 3 rounds taken in turn (--tours=N for more on a busy machine),
// under flush-to-zero and denormals-are-zero.
// The peers' own analysers for their editors are switched off: no editor is
// open here. A peer that is not installed is left out of the table.
//
// Quorel runs once per instruction set the CPU has (SSE2 baseline, AVX2,
// AVX-512), each on its own engine.
//
// Goals: Zero Latency <= 0.6 x Calf LR4, Linear Phase <= 0.9 x Calf LR4.

#include "Moteur.h"
#include "SignalBanc.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <limits>
#include <memory>
#include <sched.h>
#include <string>
#include <utility>
#include <vector>
#include <xmmintrin.h>

namespace
{
// Block length for every contender; Pair's buffers hold exactly this many samples, and Monde
// advertises it as the maximum, so no run may be longer.
constexpr int bloc = 512;
// Given in dB; Calf and LSP get it as a linear amplitude through lineaire, while Zam gets it in dB
// as it stands.
constexpr double seuilDb = -30.0;
constexpr double ratio = 4.0;

// Counts only the CPU time of the calling thread, in seconds, so other threads and processes on
// the core add nothing to a measurement.
double tempsCpu()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Turns dB into an amplitude: -30 gives 10^-1.5 ≈ 0.0316, and 0 gives 1.
double lineaire(double db)
{
    return std::pow(10.0, db / 20.0);
}

// ---- A minimal LV2 host --------------------------------------------------

struct Urids
{
    // The URI mapped to ID k is uris[k - 1]; IDs start at 1 because LV2 reserves 0 for "no URID".
    std::vector<std::string> uris;

    // Does a linear search, so a URI already seen gets its old ID back: the first URI maps to 1, a
    // new second one to 2, and the first again to 1.
    static LV2_URID associer(LV2_URID_Map_Handle h, const char* uri)
    {
        auto& u = static_cast<Urids*>(h)->uris;
        const auto it = std::find(u.begin(), u.end(), uri);
        if (it != u.end())
            return static_cast<LV2_URID>(it - u.begin() + 1);
        u.emplace_back(uri);
        return static_cast<LV2_URID>(u.size());
    }
    // An ID of 0 or one never handed out unmaps to nullptr.
    static const char* dissocier(LV2_URID_Unmap_Handle h, LV2_URID id)
    {
        auto& u = static_cast<Urids*>(h)->uris;
        return id >= 1 && id <= u.size() ? u[id - 1].c_str() : nullptr;
    }
};

// Owns the lilv world and the host features given to each plugin; those features point into this
// object's own members, which is why copying is deleted.
struct Monde
{
    LilvWorld* monde = lilv_world_new();
    Urids urids;
    LV2_URID_Map carte { &urids, &Urids::associer };
    LV2_URID_Unmap carteInverse { &urids, &Urids::dissocier };
    // Passed by address in the options, so plugins may read these three for as long as the Monde
    // lives.
    int32_t blocMin = 1;
    int32_t blocMax = bloc;
    int32_t blocNominal = bloc;
    float frequence = static_cast<float>(banc::frequence);
    std::vector<LV2_Options_Option> options;
    LV2_Feature fCarte { LV2_URID__map, &carte };
    LV2_Feature fCarteInverse { LV2_URID__unmap, &carteInverse };
    LV2_Feature fOptions { LV2_OPTIONS__options, nullptr };
    // Carries no data; it tells the plugin that run never gets more frames than maxBlockLength.
    LV2_Feature fBorne { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    // Null-terminated, as lilv_plugin_instantiate expects.
    const LV2_Feature* fonctions[5] = { &fCarte, &fCarteInverse, &fOptions, &fBorne, nullptr };

    Monde()
    {
        // Loads every installed bundle, so lookup by URI can find whichever peers are present.
        lilv_world_load_all(monde);
        const LV2_URID entier = associer(LV2_ATOM__Int);
        const LV2_URID reel = associer(LV2_ATOM__Float);
        // The all-zero entry ends the list; the sample rate is offered as a float, the block
        // lengths as Int atoms.
        options = {
            { LV2_OPTIONS_INSTANCE, 0, associer(LV2_BUF_SIZE__minBlockLength), sizeof(int32_t), entier, &blocMin },
            { LV2_OPTIONS_INSTANCE, 0, associer(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t), entier, &blocMax },
            { LV2_OPTIONS_INSTANCE, 0, associer(LV2_BUF_SIZE__nominalBlockLength), sizeof(int32_t), entier, &blocNominal },
            { LV2_OPTIONS_INSTANCE, 0, associer("http://lv2plug.in/ns/ext/parameters#sampleRate"), sizeof(float), reel, &frequence },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };
        // Only valid once options holds its entries; reassigning options later would leave this
        // pointer dangling.
        fOptions.data = options.data();
    }
    ~Monde() { lilv_world_free(monde); }
    Monde(const Monde&) = delete;
    Monde& operator=(const Monde&) = delete;

    LV2_URID associer(const char* uri) { return Urids::associer(&urids, uri); }
};

// One instance of a peer, every port connected: audio to the bench buffers,
// controls to their defaults unless set, atom ports to empty sequences.
class Pair
{
public:
    // When the plugin is not installed or fails to instantiate, this returns early with instance
    // null, so present() is false and no port is set up.
    Pair(Monde& m, const char* uri, const std::vector<std::pair<const char*, float>>& reglages)
    {
        LilvNode* noeud = lilv_new_uri(m.monde, uri);
        const LilvPlugin* greffon = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(m.monde), noeud);
        lilv_node_free(noeud);
        if (greffon == nullptr)
            return;
        // Instantiated with Monde's features, which point into the Monde, so the Monde must
        // outlive this Pair.
        instance = lilv_plugin_instantiate(greffon, banc::frequence, m.fonctions);
        if (instance == nullptr)
            return;

        const uint32_t n = lilv_plugin_get_num_ports(greffon);
        std::vector<float> defauts(n, 0.0f);
        // Ports without a default are left NaN here and become 0 below.
        lilv_plugin_get_port_ranges_float(greffon, nullptr, nullptr, defauts.data());
        // Sized once and never resized, since each control port keeps a pointer to its element.
        controles.assign(n, 0.0f);
        atomes.resize(n);
        LilvNode* audio = lilv_new_uri(m.monde, LILV_URI_AUDIO_PORT);
        LilvNode* controle = lilv_new_uri(m.monde, LILV_URI_CONTROL_PORT);
        LilvNode* entree = lilv_new_uri(m.monde, LILV_URI_INPUT_PORT);
        LilvNode* atome = lilv_new_uri(m.monde, LV2_ATOM__AtomPort);
        const LV2_URID sequence = m.associer(LV2_ATOM__Sequence);
        const LV2_URID morceau = m.associer(LV2_ATOM__Chunk);
        int entrees = 0, sorties = 0;
        for (uint32_t i = 0; i < n; ++i)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index(greffon, i);
            const bool estEntree = lilv_port_is_a(greffon, port, entree);
            if (lilv_port_is_a(greffon, port, audio))
            {
                // The first audio input uses buffer 0, and the second and any further ones share
                // buffer 1; four inputs would map to 0, 1, 1, 1, and outputs work the same way.
                float* tampon = estEntree ? entreesAudio[std::min(entrees++, 1)] : sortiesAudio[std::min(sorties++, 1)];
                lilv_instance_connect_port(instance, i, tampon);
            }
            else if (lilv_port_is_a(greffon, port, controle))
            {
                controles[i] = std::isnan(defauts[i]) ? 0.0f : defauts[i];
                lilv_instance_connect_port(instance, i, &controles[i]);
            }
            else if (lilv_port_is_a(greffon, port, atome))
            {
                // 8192 bytes held as 64-bit words, so the atom header is 8-byte aligned.
                atomes[i].assign(8192 / sizeof(std::uint64_t), 0);
                auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(atomes[i].data());
                seq->atom.type = estEntree ? sequence : morceau;
                // An input is an empty sequence whose size covers only the body header; an output
                // is a Chunk advertising its whole capacity for the plugin to write into.
                seq->atom.size = estEntree ? sizeof(LV2_Atom_Sequence_Body) : 8192 - sizeof(LV2_Atom);
                // Kept so that traiter can restore each header before every run.
                sequencesEntree.push_back({ seq, estEntree, estEntree ? sequence : morceau });
                lilv_instance_connect_port(instance, i, seq);
            }
            else
            {
                lilv_instance_connect_port(instance, i, nullptr);
            }
        }
        lilv_node_free(audio);
        lilv_node_free(controle);
        lilv_node_free(entree);
        lilv_node_free(atome);

        // Applied after the defaults and before activation; a symbol the plugin lacks is reported
        // on stderr and skipped, so that control keeps its default.
        for (const auto& [symbole, valeur] : reglages)
        {
            LilvNode* s = lilv_new_string(m.monde, symbole);
            const LilvPort* port = lilv_plugin_get_port_by_symbol(greffon, s);
            lilv_node_free(s);
            if (port == nullptr)
            {
                std::fprintf(stderr, "%s: pas de port %s\n", uri, symbole);
                continue;
            }
            controles[lilv_port_get_index(greffon, port)] = valeur;
        }
        // Activated only after every port is connected and set.
        lilv_instance_activate(instance);
    }
    ~Pair()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate(instance);
            lilv_instance_free(instance);
        }
    }
    Pair(const Pair&) = delete;
    Pair& operator=(const Pair&) = delete;

    bool present() const { return instance != nullptr; }

    // Copies n samples per channel into the plugin's buffers, runs it, and copies the output back
    // over the caller's block; n must not exceed bloc.
    void traiter(float* const* audio, int n)
    {
        // The plugin may overwrite an output header with the size it filled, so the capacity is
        // restored before each run, and each input is reset to empty.
        for (auto& s : sequencesEntree)
        {
            s.seq->atom.type = s.type;
            s.seq->atom.size = s.entree ? sizeof(LV2_Atom_Sequence_Body) : 8192 - sizeof(LV2_Atom);
        }
        std::copy_n(audio[0], n, entreesAudio[0]);
        std::copy_n(audio[1], n, entreesAudio[1]);
        lilv_instance_run(instance, static_cast<uint32_t>(n));
        std::copy_n(sortiesAudio[0], n, audio[0]);
        std::copy_n(sortiesAudio[1], n, audio[1]);
    }

private:
    struct Sequence
    {
        LV2_Atom_Sequence* seq;
        bool entree;
        LV2_URID type;
    };
    LilvInstance* instance = nullptr;
    std::vector<float> controles;
    std::vector<std::vector<std::uint64_t>> atomes;
    std::vector<Sequence> sequencesEntree;
    alignas(64) float entreesAudio[2][bloc] = {};
    alignas(64) float sortiesAudio[2][bloc] = {};
};

// ---- The contenders --------------------------------------------------------

struct Concurrent
{
    std::string nom;
    std::function<void(float* const*, int)> traiter;
    // Starts at infinity so the first std::min in main takes the first round's time.
    double meilleur = std::numeric_limits<double>::infinity();
    double rms = 0.0; // output level, to see that everything ran
};

// Each pass processes a fresh copy of the source, but the contender's internal state carries over
// from earlier passes. Only whole blocks are processed, and only the processing loop is timed.
double unPassage(Concurrent& c)
{
    std::vector<float> g(banc::source(0)), d(banc::source(1));
    const double debut = tempsCpu();
    for (int i = 0; i + bloc <= banc::echantillons; i += bloc)
    {
        float* canaux[2] = { g.data() + i, d.data() + i };
        c.traiter(canaux, bloc);
    }
    const double duree = tempsCpu() - debut;
    double somme = 0.0;
    for (int i = banc::echantillons / 2; i < banc::echantillons; ++i)
        somme += static_cast<double>(g[i]) * g[i] + static_cast<double>(d[i]) * d[i];
    // Two channels over half the samples give echantillons squares, so this is their mean; for a
    // constant 0.5 on both channels, somme = 0.25 × echantillons and rms = 0.5.
    c.rms = std::sqrt(somme / banc::echantillons);
    return duree;
}

// Three crossovers make four bands; each band gets the same threshold and ratio, with its own
// bypass and solo off. main passes mode 0 for LR4 and 1 for LR8.
std::vector<std::pair<const char*, float>> reglagesCalf(float mode)
{
    std::vector<std::pair<const char*, float>> r = {
        { "bypass", 0.0f }, { "mode", mode }, { "freq0", 120.0f }, { "freq1", 800.0f }, { "freq2", 5000.0f },
    };
    static const char* const noms[4][5] = {
        { "threshold0", "ratio0", "detection0", "bypass0", "solo0" },
        { "threshold1", "ratio1", "detection1", "bypass1", "solo1" },
        { "threshold2", "ratio2", "detection2", "bypass2", "solo2" },
        { "threshold3", "ratio3", "detection3", "bypass3", "solo3" },
    };
    for (const auto& b : noms)
    {
        r.push_back({ b[0], static_cast<float>(lineaire(seuilDb)) });
        r.push_back({ b[1], static_cast<float>(ratio) });
        r.push_back({ b[2], 1.0f }); // peak
        r.push_back({ b[3], 0.0f });
        r.push_back({ b[4], 0.0f });
    }
    return r;
}

std::vector<std::pair<const char*, float>> reglagesLsp(float mode)
{
    std::vector<std::pair<const char*, float>> r = {
        { "enabled", 1.0f }, { "mode", mode },
        { "ife_l", 0.0f },   { "ofe_l", 0.0f }, { "ife_r", 0.0f }, { "ofe_r", 0.0f },
    };
    // Four bands: splits 2, 4 and 6 on, at Quorel's default crossovers.
    static const char* const coupes[7][2] = { { "cbe_1", "sf_1" }, { "cbe_2", "sf_2" }, { "cbe_3", "sf_3" }, { "cbe_4", "sf_4" },
                                              { "cbe_5", "sf_5" }, { "cbe_6", "sf_6" }, { "cbe_7", "sf_7" } };
    const float frequences[7] = { 60.0f, 120.0f, 300.0f, 800.0f, 2000.0f, 5000.0f, 10000.0f };
    for (int k = 0; k < 7; ++k)
    {
        // Only the odd k are on, that is k = 1, 3 and 5, giving splits at 120, 800 and 5000 Hz,
        // the same crossovers as freq0–2 in reglagesCalf.
        r.push_back({ coupes[k][0], k % 2 == 1 ? 1.0f : 0.0f });
        r.push_back({ coupes[k][1], frequences[k] });
    }
    static const char* const bandes[8][5] = {
        { "al_0", "cr_0", "ce_0", "cm_0", "scm_0" }, { "al_1", "cr_1", "ce_1", "cm_1", "scm_1" },
        { "al_2", "cr_2", "ce_2", "cm_2", "scm_2" }, { "al_3", "cr_3", "ce_3", "cm_3", "scm_3" },
        { "al_4", "cr_4", "ce_4", "cm_4", "scm_4" }, { "al_5", "cr_5", "ce_5", "cm_5", "scm_5" },
        { "al_6", "cr_6", "ce_6", "cm_6", "scm_6" }, { "al_7", "cr_7", "ce_7", "cm_7", "scm_7" },
    };
    // All eight bands get the settings, though only four exist with three splits on.
    for (const auto& b : bandes)
    {
        r.push_back({ b[0], static_cast<float>(lineaire(seuilDb)) });
        r.push_back({ b[1], static_cast<float>(ratio) });
        r.push_back({ b[2], 1.0f });
        r.push_back({ b[3], 0.0f }); // downward
        r.push_back({ b[4], 0.0f }); // peak
    }
    return r;
}

// Two crossovers give three bands; the threshold goes in dB, unlike Calf and LSP.
std::vector<std::pair<const char*, float>> reglagesZam()
{
    std::vector<std::pair<const char*, float>> r = { { "xover1", 120.0f }, { "xover2", 5000.0f } };
    static const char* const bandes[3][3] = { { "thr1", "rat1", "toggle1" }, { "thr2", "rat2", "toggle2" },
                                              { "thr3", "rat3", "toggle3" } };
    for (const auto& b : bandes)
    {
        r.push_back({ b[0], static_cast<float>(seuilDb) });
        r.push_back({ b[1], static_cast<float>(ratio) });
        r.push_back({ b[2], 1.0f });
    }
    return r;
}

// The name always begins with "Quorel " (7 characters), which the ratio header in main skips. The
// engine sits in a shared_ptr because std::function must be copyable, and the settings snapshot is
// captured by value and passed on every block.
Concurrent quorel(int phase, JeuVectoriel jeu)
{
    const std::string nom = std::string("Quorel ") + (phase == 1 ? "LP " : "ZL ") + nomJeu(jeu);
    auto moteur = std::make_shared<Moteur>();
    moteur->preparer(banc::frequence, bloc, 2);
    moteur->choisirJeu(jeu);
    const Instantane r = banc::reglagesCharges(phase);
    return { nom, [moteur, r](float* const* audio, int n) { moteur->traiter(audio, 2, n, r); } };
}

// Pins the thread to one core (the last one it may use, or the one given).
int epingler(int voulu)
{
    cpu_set_t permis;
    CPU_ZERO(&permis);
    sched_getaffinity(0, sizeof(permis), &permis);
    // When no core is given, this takes the highest-numbered core the thread is allowed; the
    // result is -1 if pinning fails.
    int coeur = voulu;
    if (coeur < 0)
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &permis))
                coeur = c;
    cpu_set_t un;
    CPU_ZERO(&un);
    CPU_SET(coeur, &un);
    return sched_setaffinity(0, sizeof(un), &un) == 0 ? coeur : -1;
}
} // namespace

int main(int argc, char** argv)
{
    // --coeur=N pins to core N; --tours=N takes the best of N rounds.
    int coeur = -1;
    // atoi gives 0 for a non-number, which max raises to 1 round; --coeur=abc pins to core 0.
    int tours = 3;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strncmp(argv[i], "--coeur=", 8) == 0)
            coeur = std::atoi(argv[i] + 8);
        if (std::strncmp(argv[i], "--tours=", 8) == 0)
            tours = std::max(1, std::atoi(argv[i] + 8));
    }
    // Pinned before any set-up, so the engines, plugins and timing all run on the one core.
    coeur = epingler(coeur);
    _mm_setcsr(_mm_getcsr() | 0x8040); // FTZ | DAZ

    // Declared before pairs, so it is destroyed after the plugin instances that use its world and
    // features.
    Monde monde;
    std::vector<std::unique_ptr<Pair>> pairs;
    std::vector<Concurrent> quorels, autres;
    // Quorel on every instruction set this CPU runs, baseline first.
    for (int phase : { 0, 1 })
        for (JeuVectoriel jeu : jeuxDisponibles())
            quorels.push_back(quorel(phase, jeu));

    // The Pair stays in a unique_ptr because its buffers live inside it and the plugin points to
    // them, so its address must not change; the lambda captures only the raw pointer.
    auto ajouterPair = [&](const char* nom, const char* uri, const std::vector<std::pair<const char*, float>>& r) {
        auto p = std::make_unique<Pair>(monde, uri, r);
        if (!p->present())
        {
            std::printf("%-26s absent (%s)\n", nom, uri);
            return;
        }
        Pair* brut = p.get();
        autres.push_back({ nom, [brut](float* const* audio, int n) { brut->traiter(audio, n); } });
        pairs.push_back(std::move(p));
    };
    // The same URI can be loaded twice; each call makes its own instance with its own settings.
    ajouterPair("Calf Multiband LR4", "http://calf.sourceforge.net/plugins/MultibandCompressor", reglagesCalf(0.0f));
    ajouterPair("Calf Multiband LR8", "http://calf.sourceforge.net/plugins/MultibandCompressor", reglagesCalf(1.0f));
    ajouterPair("LSP MB Compressor Modern", "http://lsp-plug.in/plugins/lv2/mb_compressor_stereo", reglagesLsp(1.0f));
    ajouterPair("LSP MB Compressor Classic", "http://lsp-plug.in/plugins/lv2/mb_compressor_stereo", reglagesLsp(0.0f));
    ajouterPair("Zam MultiCompX2 (3 bands)", "urn:zamaudio:ZaMultiCompX2", reglagesZam());

    // Pointers are taken only after both vectors are complete, so no later push_back can
    // invalidate them.
    std::vector<Concurrent*> tous;
    for (auto& c : quorels)
        tous.push_back(&c);
    for (auto& c : autres)
        tous.push_back(&c);
    for (Concurrent* c : tous)
        unPassage(*c); // warm-up: first blocks, caches, lazy set-up
    // Each round runs every contender once in turn, so a change in machine load is spread across
    // all of them rather than hitting one.
    for (int t = 0; t < tours; ++t)
        for (Concurrent* c : tous)
            c->meilleur = std::min(c->meilleur, unPassage(*c));

    std::printf("\ncore %d, %d s of 48 kHz stereo in %d-sample blocks, CPU time best of %d\n\n", coeur,
                banc::secondes, bloc, tours);
    // The rtf column is CPU time over signal length, so 40 ms for 4 s gives 0.01; the 1e-9 floor
    // prints silence as -180 dBFS.
    std::printf("%-26s %10s %8s %12s\n", "", "ms", "rtf", "out dBFS");
    for (const Concurrent* c : tous)
        std::printf("%-26s %10.2f %8.4f %12.1f\n", c->nom.c_str(), c->meilleur * 1e3, c->meilleur / banc::secondes,
                    20.0 * std::log10(std::max(c->rms, 1e-9)));
    // Rows are the peers and columns the Quorel variants; a value below 1 means Quorel used less
    // CPU time, and the goals in the header compare against these figures.
    std::printf("\nratio Quorel / peer (ZL Zero Latency, LP Linear Phase)\n%-26s", "");
    for (const Concurrent& q : quorels)
        std::printf(" %11s", q.nom.c_str() + 7);
    std::printf("\n");
    for (const Concurrent& a : autres)
    {
        std::printf("%-26s", a.nom.c_str());
        for (const Concurrent& q : quorels)
            std::printf(" %11.3f", q.meilleur / a.meilleur);
        std::printf("\n");
    }
    return 0;
}
