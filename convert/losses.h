// What a conversion could not carry into the target protocol, counted by kind: the things that
// change only how the demo looks, which are dropped or rounded rather than refused.
#pragma once

#include <cstdint>
#include <string>

namespace vistrim {

// In the order the line of losses names them.
enum class Loss : uint8_t {
    Alpha,            // the opacity of entities and statics (protocol 15)
    Scale,            // the scale of entities and statics (protocol 15)
    ColorTint,        // the tint of an entity's lighting
    TrailEffects,     // scripted trails of entities
    EffectsBits,      // effects bits above the low byte
    ViewModels,       // entities drawn as part of the player's view
    TaggedEntities,   // entities placed relative to another one
    Colormaps,        // colour pairs and player slots beyond maxclients, drawn uncoloured
    Frames,           // frame numbers above 255 (protocol 15)
    LerpTimes,        // the animation times of updates (protocol 15)
    Statics,          // static entities that the target cannot show
    LightStyles,      // light styles above 63
    Fog,              // fog (protocol 15)
    Skyboxes,         // sky boxes (protocol 15)
    Achievements,     // achievements (protocol 15)
    Precipitation,    // rain and snow
    ParticleEffects,  // scripted particle effects
    VoiceChat,
    TextStats,        // stats sent as texts
    GameStats,        // stats with no plain field: the game's own, the zoom, the punch offsets
    Precaches,        // late precaches that no name list could take
    PlayerSlots,      // names, frags and colours of slots beyond maxclients
    ClampedValues,    // counters and view values cut to what their fields hold
    Coordinates,      // coordinates rounded to the target's step
    Angles,           // angles rounded to the target's step
    EndOfLosses,      // not a kind: the number of kinds
};
inline constexpr int LossKindCount = static_cast<int>(Loss::EndOfLosses);

struct LossCounts {
    uint64_t counts[LossKindCount] = {};

    void add(Loss loss, uint64_t count = 1) { counts[static_cast<int>(loss)] += count; }
    uint64_t of(Loss loss) const { return counts[static_cast<int>(loss)]; }
    bool any() const;
};

// The line that follows a converted demo: "dropped or rounded for protocol N: " and each kind
// counted, "alpha 12, scale 320", in the order of the kinds; empty when nothing was lost.
std::string lossLine(uint32_t targetProtocol, const LossCounts& losses);

}  // namespace vistrim
