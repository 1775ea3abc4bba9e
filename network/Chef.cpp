/*
 * Runs a loopback TCP server whose own thread accepts up to clientsMax connections, each greeted
 * with a bienvenue message. Incoming messages fill a per-connection record in membres, keyed by
 * the client's address, and each message or lost connection calls surChangement. Clients are owned
 * in clients under verrou. A lost client leaves membres at once but is destroyed later on the
 * message thread. The destructor disables callbacks and stops the accept thread before destroying
 * the clients that remain.
 */
#include "network/Chef.h"

#include "network/Json.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ostrale::reseau
{

Chef::Client::Client(Chef& c) : chef(c)
{
}

Chef::Client::~Client()
{
    disconnect();
}

void Chef::Client::connectionMade()
{
    envoyer(objetJson({ { "type", "bienvenue" } }));
}

void Chef::Client::connectionLost()
{
    chef.clientPerdu(*this);
}

void Chef::Client::messageReceived(const juce::MemoryBlock& charge)
{
    chef.traiterMessage(*this, decoderMessage(charge));
}

bool Chef::Client::envoyer(const juce::var& message)
{
    return sendMessage(encoderMessage(message));
}

Chef::Chef() : vivant(std::make_shared<int>(0))
{
}

Chef::~Chef()
{
    // Resetting vivant first makes any removals already queued by clientPerdu find an expired
    // pointer and do nothing.
    vivant.reset();
    surChangement = nullptr;
    stop();
    // stop() has already joined the accept thread, so no client can be added. The clients are
    // moved out under the lock and destroyed after it is released.
    std::vector<std::unique_ptr<Client>> restants;
    {
        std::lock_guard<std::mutex> garde(verrou);
        restants.swap(clients);
    }
    restants.clear();
}

bool Chef::beginWaitingForSocket(int port)
{
    // Refuses a second start while the accept thread exists, and refuses ports outside 1..65535.
    if (fil.joinable() || port <= 0 || port > 65535)
        return false;
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return false;
    // A restarted leader must get its port back while the last connections
    // of the previous one linger in TIME_WAIT.
    int un = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &un, sizeof(un));
    sockaddr_in adresse {};
    adresse.sin_family = AF_INET;
    adresse.sin_port = htons((std::uint16_t) port);
    adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK); // never every interface
    if (::bind(s, reinterpret_cast<sockaddr*>(&adresse), sizeof(adresse)) != 0 || ::listen(s, clientsMax) != 0)
    {
        ::close(s);
        return false;
    }
    ecoute = s;
    // Cleared before the thread starts, so a server that was stopped earlier can be started again.
    arret = false;
    try
    {
        fil = std::thread([this] { accepter(); });
    }
    catch (...)
    {
        ::close(s);
        ecoute = -1;
        return false;
    }
    return true;
}

void Chef::stop()
{
    // Joining before closing ensures the accept loop never polls a descriptor that has already
    // been closed.
    arret = true;
    if (fil.joinable())
        fil.join(); // the accept loop looks at the flag every 50 ms
    if (ecoute >= 0)
    {
        ::close(ecoute);
        ecoute = -1;
    }
}

void Chef::accepter()
{
    while (! arret.load())
    {
        pollfd p { ecoute.load(), POLLIN, 0 };
        if (::poll(&p, 1, 50) != 1)
            continue;
        const int s = ::accept4(ecoute.load(), nullptr, nullptr, SOCK_CLOEXEC);
        if (s < 0)
            continue;
        // The count check and the push happen under one lock, so retirerClient cannot change the
        // list between them.
        std::lock_guard<std::mutex> garde(verrou);
        if ((int) clients.size() >= clientsMax)
        {
            ::close(s);
            continue;
        }
        auto client = std::make_unique<Client>(*this);
        if (client->attacher(s))
            clients.push_back(std::move(client));
    }
}

void Chef::traiterMessage(Client& client, const juce::var& message)
{
    // operator[] creates the record on a client's first message. A numero of 0 marks it as
    // unnumbered, so numbers are given at first message, not at connection.
    auto& infos = membres[&client];
    if (infos.numero == 0)
        infos.numero = prochainNumero++;
    infos.vuA = juce::Time::getMillisecondCounter();
    const auto type = typeMessage(message);
    // bonjour overwrites every identity field, while any type other than the three handled here is
    // stored whole in dernierMessage.
    if (type == "bonjour")
    {
        infos.id = message["id"].toString();
        infos.plugin = message["plugin"].toString();
        infos.role = message["role"].toString();
        infos.version = message["version"].toString();
        infos.piste = message["piste"].toString();
        infos.logiciel = message["logiciel"].toString();
        infos.parametres = message["parametres"];
    }
    else if (type == "parametres")
        infos.parametres = message["parametres"];
    else if (type == "piste")
        infos.piste = message["piste"].toString();
    else
        infos.dernierMessage = message;
    if (surChangement)
        surChangement();
}

void Chef::clientPerdu(Client& client)
{
    membres.erase(&client);
    if (surChangement)
        surChangement();
    // Never destroyed inside its own callback: the removal comes later.
    std::weak_ptr<int> faible = vivant;
    auto* c = &client;
    juce::MessageManager::callAsync([this, c, faible] {
        if (faible.lock() != nullptr)
            retirerClient(c);
    });
}

void Chef::retirerClient(Client* client)
{
    std::unique_ptr<Client> retire;
    {
        std::lock_guard<std::mutex> garde(verrou);
        for (auto it = clients.begin(); it != clients.end(); ++it)
            if (it->get() == client)
            {
                retire = std::move(*it);
                clients.erase(it);
                break;
            }
    }
    // The client is destroyed only after verrou is released. A pointer that is no longer in the
    // list is ignored.
    retire.reset();
}

} // namespace ostrale::reseau
