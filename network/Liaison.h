#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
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
//
// What the reader has taken off the socket but the message thread has not
// handled yet is capped at attenteMax bytes: past that the reader waits, and
// TCP makes a peer that sends faster than we handle wait in turn. A header
// that is cut short or carries another magic word ends the connection, since
// nothing after it can be trusted to start a frame.
class Liaison
{
public:
    Liaison();
    virtual ~Liaison();

    // Connects to an IPv4 address within the time limit, then starts reading.
    // The attempt gives up early once couper() was called or `abandonner`
    // (looked at every few milliseconds) says so.
    bool connectToSocket(const juce::String& hote, int port, int delaiMs,
                         std::function<bool()> abandonner = nullptr);
    // Takes over a socket that is already connected (the leader's side).
    bool attacher(int descripteur);

    // Writes one whole frame, or closes the connection: half a frame would
    // leave the stream out of step for good. Any thread may call it.
    bool sendMessage(const juce::MemoryBlock& charge);

    // Shuts the socket down without waiting for anything: a write or a read
    // blocked on the peer returns at once, and the reader stops. Callbacks
    // already on their way still arrive. Any thread, any number of times.
    void couper();

    // Stops every callback, wakes the reader and closes the socket.
    // Safe to call more than once, and from inside a callback.
    void disconnect();

    // True as soon as a reader or a writer has seen the connection fail,
    // before the loss reaches the message thread.
    bool estPerdue() const { return perdue.load(); }

    virtual void connectionMade() = 0;
    virtual void connectionLost() = 0;
    virtual void messageReceived(const juce::MemoryBlock& charge) = 0;

    // Bytes read and posted to the message thread but not yet handled.
    size_t octetsEnAttente() const;

    // How long one write may wait for a peer that does not read.
    static constexpr int delaiEcritureMs = 500;
    // Read-ahead allowed before the reader stops taking from the socket.
    static constexpr size_t attenteMax = 4u << 20;
    // What one posted frame costs beyond its payload, counted against the cap
    // so that a stream of tiny frames is bounded too.
    static constexpr size_t coutParTrame = 256;

private:
    struct Jeton;

    void lire();
    void signalerPerte();
    void poster(int genre, juce::MemoryBlock charge);
    bool attendrePlace(size_t taille);

    std::shared_ptr<Jeton> jeton;
    std::atomic<int> prise { -1 };
    std::atomic<bool> perdue { false };
    std::atomic<bool> perteAnnoncee { false };
    std::atomic<bool> coupee { false };
    // Held by a whole write; the socket is closed only under both locks.
    std::mutex verrouEcriture;
    // Held briefly wherever the descriptor is shut down or closed, so that a
    // shutdown never reaches a descriptor number that was already reused.
    std::mutex verrouPrise;
    std::thread lecteur;

    JUCE_DECLARE_NON_COPYABLE(Liaison)
};

} // namespace ostrale::reseau
