#pragma once

// X11 helpers of the host tests. Include last: the X headers' macros clash
// with the framework's.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <functional>

#include <unistd.h>

// The framework marks each of its windows with the process id, which tells
// this process's windows, the host's and the module's, from other programs
// sharing the display.
inline bool fenetreDeCeProcessus(Display* affichage, Window w)
{
    const Atom atomePid = XInternAtom(affichage, "_NET_WM_PID", 0);
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, reste = 0;
    unsigned char* donnees = nullptr;
    bool resultat = false;
    if (XGetWindowProperty(affichage, w, atomePid, 0, 1, 0, XA_CARDINAL, &type, &format, &n, &reste, &donnees)
            == Success
        && donnees != nullptr)
    {
        resultat = format == 32 && n == 1 && *reinterpret_cast<unsigned long*>(donnees) == (unsigned long) getpid();
    }
    if (donnees != nullptr)
        XFree(donnees);
    return resultat;
}

// Visits every window below the root, with its depth (0 for top-level).
inline void parcourirFenetres(Display* affichage, const std::function<void(Window, int)>& visite)
{
    std::function<void(Window, int)> parcourir = [&](Window w, int profondeur) {
        Window racine = 0, parent = 0;
        Window* enfants = nullptr;
        unsigned int n = 0;
        if (XQueryTree(affichage, w, &racine, &parent, &enfants, &n) == 0)
            return;
        for (unsigned int i = 0; i < n; ++i)
        {
            visite(enfants[i], profondeur);
            parcourir(enfants[i], profondeur + 1);
        }
        if (enfants != nullptr)
            XFree(enfants);
    };
    XSync(affichage, 0);
    parcourir(DefaultRootWindow(affichage), 0);
}
