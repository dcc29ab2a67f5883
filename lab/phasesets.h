#pragma once

#include "lab/wave.h"

#include <cstdint>
#include <optional>
#include <string>

// Phase sets keep every level and replace every phase.
namespace lab {

enum class PhaseSet {
    Sine,        // all 0
    Cosine,      // every component's peak at t = 0: the highest crest a set of levels can have
    Alternating, // odd components in sine phase, even ones in cosine phase
    Schroeder,   // M. R. Schroeder's low-peak phases for the wave's own levels (1970)
    Random,      // uniform, drawn from a seed
    LowestCrest, // a search for the lowest peak the levels allow; the same levels give the
                 // same phases, the lowest component's 0
};

// The wave with its phases replaced, each on the phase fields' 0.1 degree steps
// within [0, 360); levels, solo and mute kept, and a component without a level
// given phase 0. The lowest-crest search takes milliseconds for 7 components and
// a few hundred of them for 64.
Wave withPhaseSet(const Wave &wave, PhaseSet set, std::uint32_t seed = 1);

// "sine", "cosine", "alternating", "schroeder", "random:SEED", "lowest-crest";
// the set and its seed, or empty when unknown.
struct PhaseSetChoice
{
    PhaseSet set;
    std::uint32_t seed = 1;
};
std::optional<PhaseSetChoice> phaseSetFromName(const std::string &name);
// The set's name; "random" without its seed.
std::string phaseSetName(PhaseSet set);
// The name phaseSetFromName reads back: "random:SEED" with the seed.
std::string phaseSetName(const PhaseSetChoice &choice);

} // namespace lab
