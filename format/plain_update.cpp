#include "format/plain_update.h"

#include <cmath>
#include <cstring>

namespace vistrim {

namespace {

// The flag bits of an entity update (format/message_set.cpp reads them).
constexpr uint32_t UpdateMoreBits = 0x0001;
constexpr uint32_t UpdateOriginX = 0x0002;
constexpr uint32_t UpdateOriginY = 0x0004;
constexpr uint32_t UpdateOriginZ = 0x0008;
constexpr uint32_t UpdateAngleY = 0x0010;
constexpr uint32_t UpdateStep = 0x0020;
constexpr uint32_t UpdateFrame = 0x0040;
constexpr uint32_t UpdateAngleX = 0x0100;
constexpr uint32_t UpdateAngleZ = 0x0200;
constexpr uint32_t UpdateModel = 0x0400;
constexpr uint32_t UpdateColormap = 0x0800;
constexpr uint32_t UpdateSkin = 0x1000;
constexpr uint32_t UpdateEffects = 0x2000;
constexpr uint32_t UpdateWordEntity = 0x4000;
constexpr uint32_t UpdateExtendBits = 0x8000;
constexpr uint32_t UpdateAlpha = 0x010000;
constexpr uint32_t UpdateFrameHigh = 0x020000;
constexpr uint32_t UpdateModelHigh = 0x040000;
constexpr uint32_t UpdateScale = 0x100000;

// The flag bits of clientdata.
constexpr uint32_t DataViewHeight = 0x0001;
constexpr uint32_t DataIdealPitch = 0x0002;
constexpr uint32_t DataPunchX = 0x0004;
constexpr uint32_t DataVelocityX = 0x0020;
constexpr uint32_t DataItems = 0x0200;
constexpr uint32_t DataOnGround = 0x0400;
constexpr uint32_t DataWeaponFrame = 0x1000;
constexpr uint32_t DataArmor = 0x2000;
constexpr uint32_t DataWeaponModel = 0x4000;
constexpr uint32_t DataExtendBits = 0x8000;
constexpr uint32_t DataWeaponModelHigh = 0x010000;
constexpr uint32_t DataArmorHigh = 0x020000;
constexpr uint32_t DataAmmoHigh = 0x040000;  // then shells, nails, rockets and cells, a bit each
constexpr uint32_t DataWeaponFrameHigh = 0x01000000;
constexpr uint32_t DataMoreExtendBits = 0x800000;

struct Writer {
    uint8_t* out;
    size_t size = 0;
    void byte(uint32_t value) { out[size++] = static_cast<uint8_t>(value); }
    void word(uint32_t value) {
        storeWord(out + size, static_cast<uint16_t>(value));
        size += 2;
    }
    void bits(uint32_t value, size_t count) {
        uint8_t bytes[4];
        storeLong(bytes, value);
        std::memcpy(out + size, bytes, count);
        size += count;
    }
};

uint32_t bitsOfBytes(const uint8_t bytes[4], size_t count) {
    uint8_t padded[4] = {};
    std::memcpy(padded, bytes, count);
    return loadLong(padded);
}

}  // namespace

uint32_t coordBitsOfSteps(int64_t steps, const ProtocolState& protocol) {
    if (protocol.coord != CoordForm::Short24) {
        return protocol.coordSize == 4 ? static_cast<uint32_t>(steps) : static_cast<uint32_t>(steps) & 0xFFFFu;
    }
    uint8_t bytes[4] = {};
    storeCoordSteps(steps, protocol, bytes);
    return bitsOfBytes(bytes, protocol.coordSize);
}

bool coordBits(float value, const ProtocolState& protocol, uint32_t& bits) {
    int64_t steps = 0;
    bool exact = true;
    if (!roundCoord(value, coordSteps(protocol), steps, exact)) return false;
    bits = coordBitsOfSteps(steps, protocol);
    return true;
}

uint32_t angleBits(float degrees, const ProtocolState& protocol) {
    bool exact = true;
    return angleBitsOfSteps(roundAngle(degrees, angleSteps(protocol), exact), protocol);
}

float coordOfBits(uint32_t bits, const ProtocolState& protocol) {
    uint8_t bytes[4];
    storeLong(bytes, bits);
    return decodeCoord(bytes, protocol);
}

float angleOfBits(uint32_t bits, const ProtocolState& protocol) {
    uint8_t bytes[4];
    storeLong(bytes, bits);
    return decodeAngle(bytes, protocol);
}

size_t writePlainUpdate(uint32_t number, const PlainEntity& entity, const PlainEntity& baseline, bool step,
                        const ProtocolState& protocol, uint8_t* out) {
    const bool later = protocol.protocol != 15;
    uint32_t bits = step ? UpdateStep : 0;
    if (entity.model != baseline.model) bits |= UpdateModel | (later && entity.model > 0xFF ? UpdateModelHigh : 0);
    if (entity.frame != baseline.frame) bits |= UpdateFrame | (later && entity.frame > 0xFF ? UpdateFrameHigh : 0);
    if (entity.colormap != baseline.colormap) bits |= UpdateColormap;
    if (entity.skin != baseline.skin) bits |= UpdateSkin;
    if (entity.effects != baseline.effects) bits |= UpdateEffects;
    constexpr uint32_t OriginBits[3] = {UpdateOriginX, UpdateOriginY, UpdateOriginZ};
    constexpr uint32_t AngleBits[3] = {UpdateAngleX, UpdateAngleY, UpdateAngleZ};
    for (int axis = 0; axis < 3; ++axis) {
        if (entity.origin[axis] != baseline.origin[axis]) bits |= OriginBits[axis];
        if (entity.angles[axis] != baseline.angles[axis]) bits |= AngleBits[axis];
    }
    if (later && entity.alpha != baseline.alpha) bits |= UpdateAlpha;
    if (later && entity.scale != baseline.scale) bits |= UpdateScale;
    if (number > 0xFF) bits |= UpdateWordEntity;
    if (bits > 0xFFFF) bits |= UpdateExtendBits;
    if (bits > 0xFF) bits |= UpdateMoreBits;

    Writer writer{out};
    writer.byte(IdUpdateEntityFirst | (bits & 0x7F));
    if (bits & UpdateMoreBits) writer.byte(bits >> 8);
    if (bits & UpdateExtendBits) writer.byte(bits >> 16);
    if (bits & UpdateWordEntity) {
        writer.word(number);
    } else {
        writer.byte(number);
    }
    if (bits & UpdateModel) writer.byte(entity.model);
    if (bits & UpdateFrame) writer.byte(entity.frame);
    if (bits & UpdateColormap) writer.byte(entity.colormap);
    if (bits & UpdateSkin) writer.byte(entity.skin);
    if (bits & UpdateEffects) writer.byte(entity.effects);
    for (int axis = 0; axis < 3; ++axis) {
        if (bits & OriginBits[axis]) writer.bits(entity.origin[axis], protocol.coordSize);
        // The wire holds the angles in the order x, y, z, each after the origin of its axis.
        if (bits & AngleBits[axis]) writer.bits(entity.angles[axis], protocol.angleSize);
    }
    if (bits & UpdateAlpha) writer.byte(entity.alpha);
    if (bits & UpdateScale) writer.byte(entity.scale);
    if (bits & UpdateFrameHigh) writer.byte(entity.frame >> 8);
    if (bits & UpdateModelHigh) writer.byte(entity.model >> 8);
    return writer.size;
}

size_t writePlainBaseline(int32_t number, const PlainEntity& entity, const ProtocolState& protocol, uint8_t* out) {
    // The baseline flags of spawnbaseline2 and spawnstatic2.
    constexpr uint32_t WideModel = 0x01;
    constexpr uint32_t WideFrame = 0x02;
    constexpr uint32_t WithAlpha = 0x04;
    constexpr uint32_t WithScale = 0x08;
    uint32_t flags = 0;
    if (protocol.protocol != 15) {
        if (entity.model > 0xFF) flags |= WideModel;
        if (entity.frame > 0xFF) flags |= WideFrame;
        if (entity.alpha != 0) flags |= WithAlpha;
        if (entity.scale != 16) flags |= WithScale;
    }
    const bool isStatic = number == StaticEntity;
    Writer writer{out};
    if (flags == 0) {
        writer.byte(isStatic ? IdSpawnStatic : IdSpawnBaseline);
    } else {
        writer.byte(isStatic ? IdSpawnStatic2 : IdSpawnBaseline2);
    }
    if (!isStatic) writer.word(static_cast<uint32_t>(number));
    if (flags != 0) writer.byte(flags);
    if (flags & WideModel) {
        writer.word(entity.model);
    } else {
        writer.byte(entity.model);
    }
    if (flags & WideFrame) {
        writer.word(entity.frame);
    } else {
        writer.byte(entity.frame);
    }
    writer.byte(entity.colormap);
    writer.byte(entity.skin);
    for (int axis = 0; axis < 3; ++axis) {
        writer.bits(entity.origin[axis], protocol.coordSize);
        writer.bits(entity.angles[axis], protocol.angleSize);
    }
    if (flags & WithAlpha) writer.byte(entity.alpha);
    if (flags & WithScale) writer.byte(entity.scale);
    return writer.size;
}

size_t writePlainClientData(const PlainPlayer& player, const ProtocolState& protocol, uint8_t* out) {
    const bool later = protocol.protocol != 15;
    uint32_t bits = DataItems | DataWeaponModel;
    if (player.viewHeight != 22) bits |= DataViewHeight;
    if (player.idealPitch != 0) bits |= DataIdealPitch;
    for (int axis = 0; axis < 3; ++axis) {
        if (player.punch[axis] != 0) bits |= DataPunchX << axis;
        if (player.velocity[axis] != 0) bits |= DataVelocityX << axis;
    }
    if (player.onGround) bits |= DataOnGround;
    if (player.weaponFrame != 0) bits |= DataWeaponFrame;
    if (player.armor != 0) bits |= DataArmor;
    const int32_t counters[5] = {player.currentAmmo, player.ammo[0], player.ammo[1], player.ammo[2], player.ammo[3]};
    if (later) {
        if (player.weaponModel > 0xFF) bits |= DataWeaponModelHigh;
        if (player.armor > 0xFF) bits |= DataArmorHigh;
        for (int i = 0; i < 5; ++i) {
            if (counters[i] > 0xFF) bits |= DataAmmoHigh << i;
        }
        if (player.weaponFrame > 0xFF) bits |= DataWeaponFrameHigh;
        if (bits > 0xFFFFFF) bits |= DataMoreExtendBits;
        if (bits > 0xFFFF) bits |= DataExtendBits;
    }

    Writer writer{out};
    writer.byte(IdClientData);
    writer.word(bits);
    if (bits & DataExtendBits) writer.byte(bits >> 16);
    if (bits & DataMoreExtendBits) writer.byte(bits >> 24);
    if (bits & DataViewHeight) writer.byte(static_cast<uint32_t>(player.viewHeight));
    if (bits & DataIdealPitch) writer.byte(static_cast<uint32_t>(player.idealPitch));
    for (int axis = 0; axis < 3; ++axis) {
        if (bits & (DataPunchX << axis)) writer.byte(static_cast<uint32_t>(player.punch[axis]));
        if (bits & (DataVelocityX << axis)) writer.byte(static_cast<uint32_t>(player.velocity[axis]));
    }
    writer.bits(player.items, 4);
    if (bits & DataWeaponFrame) writer.byte(static_cast<uint32_t>(player.weaponFrame));
    if (bits & DataArmor) writer.byte(static_cast<uint32_t>(player.armor));
    writer.byte(static_cast<uint32_t>(player.weaponModel));
    writer.word(static_cast<uint32_t>(player.health));
    for (int32_t counter : counters) writer.byte(static_cast<uint32_t>(counter));
    writer.byte(static_cast<uint32_t>(player.activeWeapon));
    if (bits & DataWeaponModelHigh) writer.byte(static_cast<uint32_t>(player.weaponModel) >> 8);
    if (bits & DataArmorHigh) writer.byte(static_cast<uint32_t>(player.armor) >> 8);
    for (int i = 0; i < 5; ++i) {
        if (bits & (DataAmmoHigh << i)) writer.byte(static_cast<uint32_t>(counters[i]) >> 8);
    }
    if (bits & DataWeaponFrameHigh) writer.byte(static_cast<uint32_t>(player.weaponFrame) >> 8);
    return writer.size;
}

}  // namespace vistrim
