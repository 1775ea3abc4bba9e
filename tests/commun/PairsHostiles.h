#pragma once

// What a broken or hostile leader, or another program on the network's
// ports, can throw at a member, as raw bytes sent right after the hello.
#include "network/Json.h"
#include "tests/commun/FauxChef.h"

#include <random>
#include <string>
#include <vector>

struct CasHostile
{
    std::string nom;
    std::string octets;
    bool lit = true; // false: the leader never reads what the member writes
    // The stream cannot go on after these bytes: the member drops the
    // connection, comes back and takes the leader's next setting.
    bool revient = false;
    // The peer closes the connection itself once the bytes are sent, as a
    // program on these ports that is not a leader does.
    bool ferme = false;
};

// What the leader says on the member's new connection after such a case.
inline const char* const reglageApresRetour = R"({"type": "regler", "parametre": "mix", "brut": 70})";

inline std::string trameBrute(const std::string& charge)
{
    std::string t(8, '\0');
    FauxChef::ecrireMot(reinterpret_cast<std::uint8_t*>(&t[0]), ostrale::reseau::magieTrame);
    FauxChef::ecrireMot(reinterpret_cast<std::uint8_t*>(&t[4]), (std::uint32_t) charge.size());
    return t + charge;
}

// The valid message the zero-length case carries behind its empty frame.
inline const char* const reglageApresTrameVide = R"({"type": "regler", "parametre": "mix", "brut": 33})";

inline std::vector<CasHostile> casHostiles()
{
    std::string auHasard(65536, '\0');
    std::mt19937 alea(12345);
    for (auto& c : auHasard)
        c = (char) (alea() & 0xFF);
    return {
        { "longueur enorme", trameBrute("").substr(0, 4) + std::string("\xFF\xFF\xFF\x7F", 4), true, true },
        { "trame vide puis valide", trameBrute("") + trameBrute(reglageApresTrameVide) },
        { "magie etrangere", "RTSN" + trameBrute("{}").substr(4), true, true },
        { "JSON profond", trameBrute(std::string(200000, '[')) },
        { "JSON profond apres une apostrophe", trameBrute("['\"', " + std::string(200000, '[')) },
        { "octets au hasard", auHasard, true, true },
        { "chef qui ne lit jamais", "", false },
        { "fermeture aussitot", "", true, true, true },
        { "reponse HTTP puis fermeture", "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
          true, true, true },
        { "13 octets hors trame puis fermeture", "pas une trame", true, true, true },
    };
}
