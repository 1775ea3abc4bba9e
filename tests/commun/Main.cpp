// Entry point of the test programs that use the framework: it lives for the
// whole run on main's stack, so it is shut down before static destructors run.
#include "tests/commun/Juce.h"

#include <gtest/gtest.h>

// Last: its macros clash with the headers above.
#include <X11/Xlib.h>

namespace
{
// A window test under a bare X server must survive the odd X error (a
// window already gone, an unsupported property) instead of exiting.
int ignorerErreurX(Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    XInitThreads();
    XSetErrorHandler(ignorerErreurX);
    ::testing::InitGoogleTest(&argc, argv);
    int resultat = 0;
    {
        juce::ScopedJuceInitialiser_GUI initialiseur;
        resultat = RUN_ALL_TESTS();
    }
    return resultat;
}
