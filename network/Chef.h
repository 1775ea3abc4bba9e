#pragma once

#include "network/Liaison.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ostrale::reseau
{

// What the leader knows of one member.
struct InfosMembre
{
    int numero = 0; // 0: not numbered yet
    juce::String id, plugin, role, version, piste, logiciel;
    juce::var parametres;
    juce::var dernierMessage;
    std::uint32_t vuA = 0;
};

// The leader's side of the network: accepts members on the loopback
// interface, greets them, keeps one record per member and forgets a member as
// soon as its connection is lost. Built, used and destroyed on the message
// thread; the owner reads `membres` there and hears of every change through
// `surChangement`.
class Chef
{
public:
    class Client;

    Chef();
    ~Chef();

    // Listens on 127.0.0.1 at this port; false when the port is taken.
    bool beginWaitingForSocket(int port);
    void stop();

    void traiterMessage(Client& client, const juce::var& message);
    void clientPerdu(Client& client);
    void retirerClient(Client* client);

    // More members than this are refused at once.
    static constexpr int clientsMax = 64;

    std::function<void()> surChangement;
    std::int32_t prochainNumero = 1;
    std::mutex verrou;
    std::vector<std::unique_ptr<Client>> clients;
    std::shared_ptr<int> vivant;
    std::map<Client*, InfosMembre> membres;

private:
    void accepter();

    std::atomic<int> ecoute { -1 };
    std::atomic<bool> arret { false };
    std::thread fil;
};

class Chef::Client : public Liaison
{
public:
    explicit Client(Chef& c);
    ~Client() override;

    void connectionMade() override;
    void connectionLost() override;
    void messageReceived(const juce::MemoryBlock& charge) override;

    // For the owner (and tests): one message to this member.
    bool envoyer(const juce::var& message);

    Chef& chef;
};

} // namespace ostrale::reseau
