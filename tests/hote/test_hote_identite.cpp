// The built module as a host sees it: identity, parameters, buses.
#include "tests/commun/Hote.h"

#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

TEST(HoteIdentite, DescriptionDuModule)
{
    const auto d = Hote::description();
    EXPECT_EQ(d.name, "Quorel");
    EXPECT_EQ(d.manufacturerName, "Ostrale");
    EXPECT_EQ(d.version, "1.0.0");
    EXPECT_EQ(d.pluginFormatName, "VST3");
    EXPECT_EQ(d.category, "Fx|Dynamics");
    EXPECT_FALSE(d.isInstrument);
    EXPECT_EQ(d.numInputChannels, 2);
    EXPECT_EQ(d.numOutputChannels, 2);
    // The host keys the processor class by a hash of its four ID words.
    const std::uint32_t mots[4] = { 0xABCDEF01u, 0x9182FAEBu, 0x517A6C72u /* Qzlr */, 0x4B777074u /* Kwpt */ };
    // Each step multiplies by 31 and adds the next word in 32-bit unsigned arithmetic, which wraps
    // modulo 2^32. The total is then read back as a signed int to match uniqueId.
    std::uint32_t h = 0;
    for (auto m : mots)
        h = h * 31u + m;
    EXPECT_EQ(d.uniqueId, (int) h);
}

TEST(HoteIdentite, LeHoteVoitLesParametresEtLeurTextes)
{
    auto p = Hote::charger();
    ASSERT_NE(p, nullptr);
    const auto& params = p->getParameters();
    // 35 of ours plus the framework's own bypass.
    ASSERT_EQ(params.size(), 36);

    // A negative normalise means the test reads the parameter's current, default value rather than
    // a fixed position.
    struct Cas { int index; const char* nom; float normalise; const char* texte; const char* unite; };
    // Output maps 0.5 to 0.0 dB and the two ends to ±12 dB. Low Ratio reads 4.0:1 at the middle
    // and 20:1 at the top.
    const Cas cas[] = {
        { 0, "Crossover 1", -1.0f, "120", "Hz" },
        { 1, "Crossover 2", -1.0f, "800", "Hz" },
        { 2, "Crossover 3", -1.0f, "5000", "Hz" },
        { 3, "Phase", 0.0f, "Zero Latency", "" },
        { 3, "Phase", 1.0f, "Linear Phase", "" },
        { 4, "Output", 0.5f, "0.0", "dB" },
        { 4, "Output", 1.0f, "+12.0", "dB" },
        { 4, "Output", 0.0f, "-12.0", "dB" },
        { 5, "Mix", 1.0f, "100", "%" },
        { 6, "Delta", 0.0f, "Off", "" },
        { 6, "Delta", 1.0f, "On", "" },
        { 7, "Low Threshold", 0.5f, "-30.0", "dB" },
        { 8, "Low Ratio", 0.5f, "4.0:1", "" },
        { 8, "Low Ratio", 1.0f, "20:1", "" },
        { 9, "Low Attack", 0.5f, "10", "ms" },
        { 10, "Low Release", 0.5f, "200", "ms" },
        { 14, "Low Mid Threshold", -1.0f, "0.0", "dB" },
        { 23, "High Mid Attack", -1.0f, "8.0", "ms" },
        { 31, "High Release", -1.0f, "80", "ms" },
        { 33, "High Solo", -1.0f, "Off", "" },
        { 34, "High Bypass", -1.0f, "Off", "" },
    };
    for (const auto& c : cas)
    {
        auto* param = params[c.index];
        EXPECT_EQ(param->getName(100), c.nom) << c.index;
        const float v = c.normalise < 0.0f ? param->getValue() : c.normalise;
        // getText turns a normalised value into the text a host shows, limited here to 100
        // characters.
        EXPECT_EQ(param->getText(v, 100), c.texte) << c.nom << " at " << v;
        EXPECT_EQ(param->getLabel(), c.unite) << c.nom;
    }
    EXPECT_EQ(params[35]->getName(100), "Bypass");
}

TEST(HoteIdentite, DispositionsDeBusAccepteesEtRefusees)
{
    auto p = Hote::charger();
    ASSERT_NE(p, nullptr);
    p->releaseResources();

    using Set = juce::AudioChannelSet;
    struct Cas { Set entree; Set sortie; bool accepte; };
    // Only matched mono or stereo pairs are accepted; mixed widths and surround layouts are
    // refused.
    const Cas cas[] = {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::mono(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::quadraphonic(), Set::quadraphonic(), false },
    };
    for (const auto& c : cas)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add(c.entree);
        l.outputBuses.add(c.sortie);
        EXPECT_EQ(p->checkBusesLayoutSupported(l), c.accepte)
            << c.entree.getDescription() << " -> " << c.sortie.getDescription();
    }
}

TEST(HoteIdentite, LeModuleNExporteQueSesPointsDEntree)
{
    // The .so lies at the VST3 bundle's path for 64-bit Linux, inside the bundle the build
    // produced.
    const auto so = juce::File(QUOREL_BUNDLE_CONSTRUIT).getChildFile("Contents/x86_64-linux/Quorel.so");
    // RTLD_LOCAL keeps the module's symbols out of the global scope, so each dlsym below searches
    // this handle alone.
    void* module = dlopen(so.getFullPathName().toRawUTF8(), RTLD_LAZY | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    for (const char* nom : { "GetPluginFactory", "ModuleEntry", "ModuleExit" })
        EXPECT_NE(dlsym(module, nom), nullptr) << nom;
    // Our own globals stay private to the module.
    for (const char* nom : { "tableCreteVraie", "_ZN16RessourcesQuorel15fondEditeur_jpgE" })
        EXPECT_EQ(dlsym(module, nom), nullptr) << nom;
    dlclose(module);
}

TEST(HoteIdentite, ChaqueProgrammeQueLHoteListeAUnNom)
{
    auto p = Hote::charger();
    ASSERT_NE(p, nullptr);
    // A host reads the programs through the component's unit interface.
    struct Composant : juce::ExtensionsVisitor
    {
        // getExtensions calls this only for a VST3 instance. Otherwise pointeur stays null and the
        // assertion below stops the test.
        void visitVST3Client(const VST3Client& client) override { pointeur = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* pointeur = nullptr;
    } visiteur;
    p->getExtensions(visiteur);
    auto* composant = visiteur.pointeur;
    ASSERT_NE(composant, nullptr);
    Steinberg::Vst::IUnitInfo* unites = nullptr;
    // queryInterface hands back a counted reference, which the release at the end gives back.
    ASSERT_EQ(composant->queryInterface(Steinberg::Vst::IUnitInfo::iid, (void**) &unites), Steinberg::kResultOk);
    ASSERT_NE(unites, nullptr);

    int programmes = 0;
    for (Steinberg::int32 l = 0; l < unites->getProgramListCount(); ++l)
    {
        Steinberg::Vst::ProgramListInfo liste {};
        ASSERT_EQ(unites->getProgramListInfo(l, liste), Steinberg::kResultTrue);
        for (Steinberg::int32 k = 0; k < liste.programCount; ++k, ++programmes)
        {
            Steinberg::Vst::String128 nom {};
            ASSERT_EQ(unites->getProgramName(liste.id, k, nom), Steinberg::kResultOk);
            // String128 is a fixed, zero-terminated array of UTF-16 units, read here into a
            // juce::String.
            const auto texte = juce::String(juce::CharPointer_UTF16(reinterpret_cast<const juce::CharPointer_UTF16::CharType*>(nom)));
            EXPECT_TRUE(texte.isNotEmpty()) << "list " << l << " program " << k;
            EXPECT_EQ(texte, "Default");
        }
    }
    // All the lists together must hold exactly one program, the one named Default.
    EXPECT_EQ(programmes, 1);
    unites->release();
}
