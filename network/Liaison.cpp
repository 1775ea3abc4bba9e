#include "network/Liaison.h"

#include "network/Json.h"

#include <arpa/inet.h>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ostrale::reseau
{

namespace
{
enum Genre
{
    ouverte,
    message,
    perte
};

constexpr int tailleMorceau = 65536;

void ecrireMot(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = (std::uint8_t) (v >> (8 * i));
}

std::uint32_t lireMot(const std::uint8_t* p)
{
    return (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16)
           | ((std::uint32_t) p[3] << 24);
}

// Reads until n bytes came or the stream ended; returns how many came.
size_t lireTout(int prise, void* dest, size_t n)
{
    auto* p = static_cast<char*>(dest);
    size_t lus = 0;
    while (lus < n)
    {
        const auto r = ::recv(prise, p + lus, n - lus, 0);
        if (r > 0)
            lus += (size_t) r;
        else if (r < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    return lus;
}

void reglerDelaiEcriture(int prise)
{
    timeval t {};
    t.tv_sec = Liaison::delaiEcritureMs / 1000;
    t.tv_usec = (Liaison::delaiEcritureMs % 1000) * 1000;
    ::setsockopt(prise, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof(t));
    int un = 1;
    ::setsockopt(prise, IPPROTO_TCP, TCP_NODELAY, &un, sizeof(un));
}

bool rendreBloquante(int prise, bool bloquante)
{
    const int f = ::fcntl(prise, F_GETFL, 0);
    if (f < 0)
        return false;
    return ::fcntl(prise, F_SETFL, bloquante ? (f & ~O_NONBLOCK) : (f | O_NONBLOCK)) == 0;
}
} // namespace

// Shared with every callback posted to the message thread: the target is
// cleared under the mutex by disconnect(), and a callback runs only while
// holding it, so none runs on (or after) a destroyed connection.
struct Liaison::Jeton
{
    std::recursive_mutex verrou;
    Liaison* cible = nullptr;
    bool perteLivree = false;

    // The read-ahead: bytes posted and not yet handled (or dropped) on the
    // message thread. The reader waits on `place` while it is too high.
    std::mutex verrouAttente;
    std::condition_variable place;
    size_t enAttente = 0;
    bool arret = false;

    void liberer(size_t taille)
    {
        {
            std::lock_guard<std::mutex> garde(verrouAttente);
            enAttente -= juce::jmin(enAttente, taille);
        }
        place.notify_all();
    }

    void arreter()
    {
        {
            std::lock_guard<std::mutex> garde(verrouAttente);
            arret = true;
        }
        place.notify_all();
    }
};

Liaison::Liaison() : jeton(std::make_shared<Jeton>())
{
    jeton->cible = this;
}

Liaison::~Liaison()
{
    disconnect();
}

bool Liaison::connectToSocket(const juce::String& hote, int port, int delaiMs, std::function<bool()> abandonner)
{
    if (prise.load() >= 0 || port <= 0 || port > 65535)
        return false;
    sockaddr_in adresse {};
    adresse.sin_family = AF_INET;
    adresse.sin_port = htons((std::uint16_t) port);
    if (::inet_pton(AF_INET, hote.toRawUTF8(), &adresse.sin_addr) != 1)
        return false;

    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return false;
    bool relie = rendreBloquante(s, false);
    if (relie && ::connect(s, reinterpret_cast<sockaddr*>(&adresse), sizeof(adresse)) != 0)
    {
        relie = false;
        if (errno == EINPROGRESS)
        {
            // In short slices, so that a removal never waits out the limit.
            const auto fin = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax(0, delaiMs);
            int pret = 0;
            while (pret == 0 && ! coupee.load() && ! (abandonner && abandonner()))
            {
                const int reste = (int) (fin - juce::Time::getMillisecondCounter());
                if (reste <= 0 || reste > delaiMs)
                    break;
                pollfd p { s, POLLOUT, 0 };
                pret = ::poll(&p, 1, juce::jmin(reste, 10));
                if (pret < 0 && errno == EINTR)
                    pret = 0;
            }
            int erreur = 0;
            socklen_t taille = sizeof(erreur);
            relie = pret == 1 && ::getsockopt(s, SOL_SOCKET, SO_ERROR, &erreur, &taille) == 0 && erreur == 0;
        }
    }
    if (! relie || ! rendreBloquante(s, true))
    {
        ::close(s);
        return false;
    }
    return attacher(s);
}

bool Liaison::attacher(int descripteur)
{
    if (descripteur < 0 || prise.load() >= 0)
        return false;
    reglerDelaiEcriture(descripteur);
    {
        std::lock_guard<std::mutex> garde(verrouPrise);
        prise.store(descripteur);
    }
    // Cut before the socket was ours: it is shut down like any other.
    if (coupee.load())
        ::shutdown(descripteur, SHUT_RDWR);
    try
    {
        lecteur = std::thread([this] { lire(); });
    }
    catch (...)
    {
        // No thread to read with: give the socket back closed.
        std::lock_guard<std::mutex> garde(verrouPrise);
        prise.store(-1);
        ::close(descripteur);
        return false;
    }
    return true;
}

bool Liaison::sendMessage(const juce::MemoryBlock& charge)
{
    if (charge.getSize() > (size_t) tailleMaxCharge)
        return false;
    juce::MemoryBlock trame(8 + charge.getSize());
    auto* octets = static_cast<std::uint8_t*>(trame.getData());
    ecrireMot(octets, magieTrame);
    ecrireMot(octets + 4, (std::uint32_t) charge.getSize());
    if (charge.getSize() > 0)
        std::memcpy(octets + 8, charge.getData(), charge.getSize());

    std::lock_guard<std::mutex> garde(verrouEcriture);
    const int s = prise.load();
    if (s < 0 || perdue.load())
        return false;
    // Each send waits at most delaiEcritureMs (SO_SNDTIMEO); the whole frame
    // gets twice that before the connection is given up.
    const auto limite = juce::Time::getMillisecondCounter() + 2 * delaiEcritureMs;
    size_t ecrits = 0;
    while (ecrits < trame.getSize())
    {
        const auto r = ::send(s, octets + ecrits, trame.getSize() - ecrits, MSG_NOSIGNAL);
        if (r > 0)
            ecrits += (size_t) r;
        else if (! (r < 0 && errno == EINTR))
            break;
        if (ecrits < trame.getSize() && juce::Time::getMillisecondCounter() > limite)
            break;
    }
    if (ecrits == trame.getSize())
        return true;
    ::shutdown(s, SHUT_RDWR);
    signalerPerte();
    return false;
}

void Liaison::couper()
{
    coupee.store(true);
    jeton->arreter(); // a reader waiting for room wakes up
    std::lock_guard<std::mutex> garde(verrouPrise);
    if (prise.load() >= 0)
        ::shutdown(prise.load(), SHUT_RDWR); // wakes the reader and any writer
}

size_t Liaison::octetsEnAttente() const
{
    std::lock_guard<std::mutex> garde(jeton->verrouAttente);
    return jeton->enAttente;
}

void Liaison::disconnect()
{
    {
        std::lock_guard<std::recursive_mutex> garde(jeton->verrou);
        jeton->cible = nullptr;
    }
    couper();
    if (lecteur.joinable())
    {
        if (lecteur.get_id() == std::this_thread::get_id())
            lecteur.detach();
        else
            lecteur.join();
    }
    std::lock_guard<std::mutex> garde(verrouEcriture);
    std::lock_guard<std::mutex> gardePrise(verrouPrise);
    if (prise.load() >= 0)
    {
        ::close(prise.load());
        prise.store(-1);
    }
}

void Liaison::signalerPerte()
{
    perdue.store(true);
    if (! perteAnnoncee.exchange(true))
        poster(perte, {});
}

void Liaison::poster(int genre, juce::MemoryBlock charge)
{
    const size_t cout = genre == message ? charge.getSize() + coutParTrame : 0;
    auto j = jeton;
    const bool poste = juce::MessageManager::callAsync([j, genre, cout, charge = std::move(charge)] {
        {
            std::lock_guard<std::recursive_mutex> garde(j->verrou);
            if (j->cible != nullptr && ! j->perteLivree)
            {
                if (genre == ouverte)
                    j->cible->connectionMade();
                else if (genre == message)
                    j->cible->messageReceived(charge);
                else
                {
                    j->perteLivree = true;
                    j->cible->connectionLost();
                }
            }
        }
        if (cout > 0)
            j->liberer(cout);
    });
    if (! poste && cout > 0)
        j->liberer(cout);
}

bool Liaison::attendrePlace(size_t taille)
{
    const size_t cout = taille + coutParTrame;
    std::unique_lock<std::mutex> garde(jeton->verrouAttente);
    // One frame always fits in an empty queue, whatever its size.
    jeton->place.wait(garde, [&] { return jeton->arret || jeton->enAttente == 0 || jeton->enAttente + cout <= attenteMax; });
    if (jeton->arret)
        return false;
    jeton->enAttente += cout;
    return true;
}

void Liaison::lire()
{
    poster(ouverte, {});
    const int s = prise.load();
    for (;;)
    {
        std::uint8_t entete[8];
        const auto n = lireTout(s, entete, sizeof(entete));
        if (n == 0)
            break; // closed or failed between frames
        // A cut header or a foreign magic word: the stream is out of step
        // for good, so the connection ends and its owner looks for a new one.
        if (n < sizeof(entete) || lireMot(entete) != magieTrame)
        {
            ::shutdown(s, SHUT_RDWR);
            break;
        }
        const auto longueur = (std::int32_t) lireMot(entete + 4);
        if (longueur <= 0)
            continue;
        if (longueur > tailleMaxCharge)
        {
            ::shutdown(s, SHUT_RDWR);
            break;
        }
        // Nothing more is taken from the peer until the message thread has
        // room for this frame.
        if (! attendrePlace((size_t) longueur))
            break;
        juce::MemoryBlock charge((size_t) longueur, true);
        size_t recus = 0;
        while (recus < (size_t) longueur)
        {
            const auto morceau = juce::jmin((size_t) tailleMorceau, (size_t) longueur - recus);
            const auto r = lireTout(s, static_cast<char*>(charge.getData()) + recus, morceau);
            recus += r;
            if (r < morceau)
                break;
        }
        poster(message, std::move(charge));
        if (recus < (size_t) longueur)
            break; // the cut payload went out zero-padded; the loss follows
    }
    signalerPerte();
}

} // namespace ostrale::reseau
