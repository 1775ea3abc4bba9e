#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace ostrale::reseau
{

// One framed TCP connection: frames of a magic word, a length and a payload,
// both words little-endian. The framework's own connection class reads
// whatever length a peer announces into memory; this one refuses anything
// over tailleMaxCharge before allocating, never raises SIGPIPE, bounds every
// write in time and can always be torn down without waiting on the peer.
//
// One reader thread per connection; connectionMade, messageReceived and
// connectionLost arrive on the message thread, in order, and never after
// disconnect() has returned. Derived classes call disconnect() first thing in
// their destructor so that no callback reaches a half-destroyed object.
class Liaison
{
public:
    Liaison();
    virtual ~Liaison();

    // Connects to an IPv4 address within the time limit, then starts reading.
    bool connectToSocket(const juce::String& hote, int port, int delaiMs);
    // Takes over a socket that is already connected (the leader's side).
    bool attacher(int descripteur);

    // Writes one whole frame, or closes the connection: half a frame would
    // leave the stream out of step for good. Any thread may call it.
    bool sendMessage(const juce::MemoryBlock& charge);

    // Stops every callback, wakes the reader and closes the socket.
    // Safe to call more than once, and from inside a callback.
    void disconnect();

    // True as soon as a reader or a writer has seen the connection fail,
    // before the loss reaches the message thread.
    bool estPerdue() const { return perdue.load(); }

    virtual void connectionMade() = 0;
    virtual void connectionLost() = 0;
    virtual void messageReceived(const juce::MemoryBlock& charge) = 0;

    // How long one write may wait for a peer that does not read.
    static constexpr int delaiEcritureMs = 500;

private:
    struct Jeton;

    void demarrerLecture();
    void lire();
    void signalerPerte();
    void poster(int genre, juce::MemoryBlock charge);

    std::shared_ptr<Jeton> jeton;
    std::atomic<int> prise { -1 };
    std::atomic<bool> perdue { false };
    std::atomic<bool> perteAnnoncee { false };
    std::mutex verrouEcriture;
    std::thread lecteur;

    JUCE_DECLARE_NON_COPYABLE(Liaison)
};

} // namespace ostrale::reseau
