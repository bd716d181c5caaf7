// The lines of the listing that its writer states as tables, and that its reader, the compiler
// of listings, reads by the same tables: the lines of an entity update and the items that
// clientdata shows one flag line each.
#pragma once

#include <cstdint>
#include <string_view>

#include "format/message_set.h"

namespace vistrim {

// The lines an entity update may have, in the order of the listing, and the group of each:
// 0 before the angles, 1 the angles, 2 after the "new" flag. The label holds the leading
// spaces and the space before the value.
struct EntityLabel {
    Field field;
    std::string_view label;
    uint8_t group;
};
inline constexpr EntityLabel EntityLabels[] = {
    {Field::Entity, "  entity ", 0},     {Field::ModelIndex, "  modelindex ", 0}, {Field::Frame, "  frame ", 0},
    {Field::Colormap, "  colormap ", 0}, {Field::Skin, "  skin ", 0},             {Field::Effects, "  effects ", 0},
    {Field::OriginX, "  origin_x ", 0},  {Field::OriginY, "  origin_y ", 0},      {Field::OriginZ, "  origin_z ", 0},
    {Field::Angle1, "  angles_1 ", 1},   {Field::Angle2, "  angles_2 ", 1},       {Field::Angle3, "  angles_3 ", 1},
    {Field::Alpha, "  alpha ", 2},       {Field::Scale, "  scale ", 2},           {Field::LerpFinish, "  lerpfinish ", 2},
};

// The items bits of clientdata that are shown as a flag line of their own: megahealth, and the
// five from FirstSingleItemBit on, each under its label.
inline constexpr uint32_t ItemMegaHealth = 1u << 16;
inline constexpr int FirstSingleItemBit = 23;
inline constexpr char SingleItemLabels[][15] = {"  uk_items_b23", "  uk_items_b24", "  uk_items_b25",
                                                "  uk_items_b26", "  uk_items_b27"};

// The whole numbers that stand for fractions, shown as the number over its steps: a volume
// byte is the volume times 255, an attenuation byte the attenuation times 64, a particle's
// direction component is sent times 16 (four fraction bits), fog colours times 255 and the fog
// time in hundredths of a second.
inline constexpr float VolumeSteps = 255.0f;
inline constexpr float AttenuationSteps = 64.0f;
inline constexpr unsigned ParticleVelocityBits = 4;
inline constexpr float FogColorSteps = 255.0f;
inline constexpr float FogTimeSteps = 100.0f;

}  // namespace vistrim
