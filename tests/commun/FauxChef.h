#pragma once

// A stand-in for the leader, for tests: it listens on one loopback port and
// talks to the member that connects, with plain blocking sockets and time
// limits, so a test can both speak the protocol and break it.
//
//   FauxChef chef(ostrale::reseau::portDeBase());   // listens at once
//   ASSERT_TRUE(chef.accepter());                     // waits for a member
//   auto m = chef.attendreType("bonjour");            // decoded message, void on time-out
//   chef.envoyer(objetJson({ { "type", "regler" }, ... }));
//   chef.envoyerOctets(bytes, n);                     // anything at all on the wire
//   chef.fermerClient();                              // the leader drops the member
//
// Not reading is just not calling lireTrame: the member's writes then pile up
// in the kernel (a small receive buffer, the second constructor argument,
// makes that quicker). Messages posted to the message thread are delivered
// by pomperJusqua, which runs the test's own message loop.
#include "network/Json.h"
#include "tests/commun/Juce.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

// Runs the message loop until the condition holds or the time is up.
inline bool pomperJusqua(const std::function<bool()>& condition, int delaiMs = 5000)
{
    const auto fin = juce::Time::getMillisecondCounter() + (juce::uint32) delaiMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > fin)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    }
    return true;
}

class FauxChef
{
public:
    explicit FauxChef(int port, int tamponReception = 0)
    {
        ecoute = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int un = 1;
        ::setsockopt(ecoute, SOL_SOCKET, SO_REUSEADDR, &un, sizeof(un));
        if (tamponReception > 0) // inherited by the accepted socket
            ::setsockopt(ecoute, SOL_SOCKET, SO_RCVBUF, &tamponReception, sizeof(tamponReception));
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_port = htons((std::uint16_t) port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(ecoute, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || ::listen(ecoute, 8) != 0)
        {
            ::close(ecoute);
            ecoute = -1;
        }
    }

    ~FauxChef()
    {
        fermerClient();
        if (ecoute >= 0)
            ::close(ecoute);
    }

    bool enEcoute() const { return ecoute >= 0; }

    // Waits for a member to connect (dropping the previous one), running the
    // message loop meanwhile.
    bool accepter(int delaiMs = 5000)
    {
        fermerClient();
        if (ecoute < 0)
            return false;
        const bool pret = pomperJusqua([this] {
            pollfd p { ecoute, POLLIN, 0 };
            return ::poll(&p, 1, 0) == 1;
        }, delaiMs);
        if (pret)
            client = ::accept4(ecoute, nullptr, nullptr, SOCK_CLOEXEC);
        return client >= 0;
    }

    void fermerClient()
    {
        if (client >= 0)
            ::close(client);
        client = -1;
    }

    // Exactly n bytes from the member, or fewer when the time is up.
    std::vector<std::uint8_t> lireOctets(size_t n, int delaiMs = 5000) { return lireOctetsDe(client, n, delaiMs, true); }

    // The next frame's payload; nothing on time-out, a closed stream or a
    // foreign header.
    std::optional<juce::MemoryBlock> lireTrame(int delaiMs = 5000) { return lireTrameDe(client, delaiMs, true); }

    // The same from any socket. A thread other than the message thread
    // passes `pomper` false: it must not run the message loop.
    static std::vector<std::uint8_t> lireOctetsDe(int s, size_t n, int delaiMs, bool pomper)
    {
        std::vector<std::uint8_t> octets;
        const auto fin = juce::Time::getMillisecondCounter() + (juce::uint32) delaiMs;
        while (s >= 0 && octets.size() < n)
        {
            const int reste = (int) (fin - juce::Time::getMillisecondCounter());
            if (reste <= 0)
                break;
            if (pomper)
                juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
            pollfd p { s, POLLIN, 0 };
            if (::poll(&p, 1, juce::jmin(reste, 10)) != 1)
                continue;
            std::uint8_t tampon[65536];
            const auto r = ::recv(s, tampon, juce::jmin(sizeof(tampon), n - octets.size()), 0);
            if (r <= 0)
                break;
            octets.insert(octets.end(), tampon, tampon + r);
        }
        return octets;
    }

    static std::optional<juce::MemoryBlock> lireTrameDe(int s, int delaiMs, bool pomper)
    {
        const auto entete = lireOctetsDe(s, 8, delaiMs, pomper);
        if (entete.size() < 8 || mot(entete.data()) != ostrale::reseau::magieTrame)
            return std::nullopt;
        const auto n = mot(entete.data() + 4);
        const auto charge = lireOctetsDe(s, n, delaiMs, pomper);
        if (charge.size() < n)
            return std::nullopt;
        return juce::MemoryBlock(charge.data(), charge.size());
    }

    // Decoded messages until one of this type comes; void on time-out.
    juce::var attendreType(const juce::String& type, int delaiMs = 5000)
    {
        const auto fin = juce::Time::getMillisecondCounter() + (juce::uint32) delaiMs;
        for (;;)
        {
            const int reste = (int) (fin - juce::Time::getMillisecondCounter());
            if (reste <= 0)
                return {};
            auto trame = lireTrame(reste);
            if (! trame)
                return {};
            auto m = ostrale::reseau::decoderMessage(*trame);
            if (ostrale::reseau::typeMessage(m) == type)
                return m;
        }
    }

    bool envoyer(const juce::var& message)
    {
        const auto charge = ostrale::reseau::encoderMessage(message);
        return envoyerTrame(charge.getData(), charge.getSize());
    }

    // One frame with a correct header around any payload.
    bool envoyerTrame(const void* charge, size_t n)
    {
        std::vector<std::uint8_t> trame(8 + n);
        ecrireMot(trame.data(), ostrale::reseau::magieTrame);
        ecrireMot(trame.data() + 4, (std::uint32_t) n);
        if (n > 0)
            std::memcpy(trame.data() + 8, charge, n);
        return envoyerOctets(trame.data(), trame.size());
    }

    bool envoyerOctets(const void* octets, size_t n)
    {
        size_t ecrits = 0;
        while (client >= 0 && ecrits < n)
        {
            const auto r = ::send(client, static_cast<const char*>(octets) + ecrits, n - ecrits, MSG_NOSIGNAL);
            if (r <= 0)
                return false;
            ecrits += (size_t) r;
        }
        return ecrits == n;
    }

    // The member runs in this process (in-process or inside the loaded
    // module): finds its end of the connection and shrinks its send buffer,
    // so that its writes block within a few kilobytes as soon as this leader
    // stops reading. False when that socket is not found.
    bool reduireTamponDuMembre(int taille) { return reduireTamponDuPair(client, taille); }

    static bool reduireTamponDuPair(int client, int taille)
    {
        sockaddr_in pair {};
        socklen_t n = sizeof(pair);
        if (client < 0 || ::getpeername(client, reinterpret_cast<sockaddr*>(&pair), &n) != 0)
            return false;
        for (int fd = 0; fd < 4096; ++fd)
        {
            sockaddr_in local {};
            socklen_t m = sizeof(local);
            if (fd == client || ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &m) != 0
                || local.sin_family != AF_INET || local.sin_port != pair.sin_port
                || local.sin_addr.s_addr != pair.sin_addr.s_addr)
                continue;
            return ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &taille, sizeof(taille)) == 0;
        }
        return false;
    }

    // Writes all the bytes to a socket from a thread of the test's own,
    // giving up when `fin` is raised or the other end goes: a send never
    // blocks for long, so such a thread always ends.
    static bool envoyerSansBloquer(int s, const void* octets, size_t n, const std::atomic<bool>& fin)
    {
        const auto* p = static_cast<const char*>(octets);
        size_t ecrits = 0;
        while (ecrits < n && ! fin.load())
        {
            pollfd attente { s, POLLOUT, 0 };
            if (::poll(&attente, 1, 20) != 1)
                continue;
            const auto r = ::send(s, p + ecrits, n - ecrits, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (r > 0)
                ecrits += (size_t) r;
            else if (r < 0 && errno != EAGAIN && errno != EINTR)
                return false;
        }
        return ecrits == n;
    }

    static void ecrireMot(std::uint8_t* p, std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            p[i] = (std::uint8_t) (v >> (8 * i));
    }

    static std::uint32_t mot(const std::uint8_t* p)
    {
        return (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16)
               | ((std::uint32_t) p[3] << 24);
    }

    int ecoute = -1;
    int client = -1;
};
