#pragma once

// Feeds a byte stream to a real connection object as a peer would: through a
// socket pair (no network at all), read by the connection's own reader
// thread, its callbacks delivered on this thread, the message thread.
#include "network/Json.h"
#include "tests/fuzz/Cadre.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace fuzz
{
// What a reader must make of a stream: how many payloads it delivers before
// it reports the connection lost, as every stream ends in a loss (its end, a
// cut header, a foreign magic word or a length over the cap).
struct AttenteFlux
{
    int livraisons = 0;
};

inline AttenteFlux attendre(const std::uint8_t* octets, std::size_t taille)
{
    const auto mot = [&](std::size_t p) {
        return (std::uint32_t) octets[p] | ((std::uint32_t) octets[p + 1] << 8) | ((std::uint32_t) octets[p + 2] << 16)
               | ((std::uint32_t) octets[p + 3] << 24);
    };
    AttenteFlux a;
    std::size_t p = 0;
    while (p < taille)
    {
        if (taille - p < 8 || mot(p) != ostrale::reseau::magieTrame)
            break;
        const auto longueur = (std::int32_t) mot(p + 4);
        p += 8;
        if (longueur <= 0)
            continue;
        if (longueur > ostrale::reseau::tailleMaxCharge)
            break;
        ++a.livraisons; // a cut payload is still delivered, zero-padded
        p += juce::jmin((std::size_t) longueur, taille - p);
    }
    return a;
}

inline juce::MemoryBlock trame(const juce::var& message)
{
    const auto charge = ostrale::reseau::encoderMessage(message);
    juce::MemoryBlock t;
    juce::MemoryOutputStream s(t, false);
    s.writeInt((int) ostrale::reseau::magieTrame);
    s.writeInt((int) charge.getSize());
    s.write(charge.getData(), charge.getSize());
    return t;
}

// A seed made of the frames of these messages, one after the other.
inline void ecrireGraineFlux(const char* nom, std::initializer_list<juce::var> messages)
{
    juce::MemoryBlock flux;
    for (const auto& m : messages)
    {
        const auto t = trame(m);
        flux.append(t.getData(), t.getSize());
    }
    ecrireGraine(nom, flux.getData(), flux.getSize());
}

// A socket pair whose first end goes to the connection under test; the
// stream is written into the other, then that end stops writing, so the
// reader sees the end of the stream after the bytes.
struct Paire
{
    Paire()
    {
        exiger(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd) == 0, "a socket pair");
    }
    ~Paire()
    {
        fermerPair();
        if (fd[0] >= 0)
            ::close(fd[0]); // only when no connection took it
    }
    int donner()
    {
        const int d = fd[0];
        fd[0] = -1;
        return d;
    }
    void ecrire(const std::uint8_t* octets, std::size_t taille)
    {
        while (taille > 0)
        {
            const auto n = ::send(fd[1], octets, taille, MSG_NOSIGNAL);
            if (n <= 0)
                return; // the reader gave up: the rest would not be read either
            octets += n;
            taille -= (std::size_t) n;
        }
        ::shutdown(fd[1], SHUT_WR);
    }
    void fermerPair()
    {
        if (fd[1] >= 0)
            ::close(fd[1]);
        fd[1] = -1;
    }
    int fd[2] { -1, -1 };
};

// Runs the message loop until `fini` holds, for at most a few seconds: a
// stream whose frames do not come through by then is a finding.
template <typename Condition>
void pomper(Condition fini, const char* promesse)
{
    const auto limite = juce::Time::getMillisecondCounter() + 5000;
    while (! fini())
    {
        exiger(juce::Time::getMillisecondCounter() < limite, promesse);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    }
}
} // namespace fuzz
