// Entry point of the test programs that use the framework: it lives for the
// whole run on main's stack, so it is shut down before static destructors run.
#include "tests/commun/Juce.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <random>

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

bool portLibre(int port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons((std::uint16_t) port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool libre = s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    if (s >= 0)
        ::close(s);
    return libre;
}

// ctest runs test programs side by side and every processor they build looks
// for a leader on six ports: each program gets six free ports of its own,
// below the kernel's ephemeral range, before anything reads the variable
// (the module under test included, which reads it at its first call).
void choisirPorts()
{
    std::mt19937 alea((unsigned) ::getpid() * 7919u + (unsigned) ::time(nullptr));
    for (int essai = 0; essai < 200; ++essai)
    {
        const int base = 20000 + (int) (alea() % 2000) * 6;
        bool libres = true;
        for (int p = base; p < base + 6 && libres; ++p)
            libres = portLibre(p);
        if (libres)
        {
            ::setenv("OSTRALE_PORT_ESSAI", std::to_string(base).c_str(), 1);
            return;
        }
    }
}
} // namespace

int main(int argc, char** argv)
{
    choisirPorts();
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
