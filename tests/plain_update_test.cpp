// The plain-update writer against the message set's decoder: an update read over its baseline,
// a baseline and a clientdata give back what was written, in every form of every protocol; and
// coordinates and angles round to the nearest step of their form.
#include <gtest/gtest.h>

#include <vector>

#include "format/plain_update.h"
#include "tests/support/later_fixtures.h"

namespace vistrim::test {
namespace {

const LaterProtocol Forms[] = {Protocol15, Protocol666, Protocol999Flags0, Protocol999Flags82,
                               LaterProtocol{"p999_flags_12", 999, 0x12}, LaterProtocol{"p999_flags_08", 999, 0x08},
                               LaterProtocol{"p999_flags_14", 999, 0x14}};

PlainEntity entityIn(const ProtocolState& protocol, uint16_t model, uint16_t frame, float x, float yaw) {
    PlainEntity entity;
    entity.model = model;
    entity.frame = frame;
    entity.colormap = 1;
    entity.skin = 2;
    entity.effects = 8;
    if (protocol.protocol != 15) {
        entity.alpha = 100;
        entity.scale = 20;
    }
    EXPECT_TRUE(coordBits(x, protocol, entity.origin[0]));
    EXPECT_TRUE(coordBits(-x / 2, protocol, entity.origin[2]));
    entity.angles[1] = angleBits(yaw, protocol);
    return entity;
}

// What a reader holds after the update: each field from the message, or the baseline without it.
PlainEntity readOver(const PlainEntity& baseline, const Message& message, const ProtocolState& protocol) {
    PlainEntity read = baseline;
    auto bits = [&](Field field, uint32_t& into, uint8_t size) {
        if (!message.has(field)) return;
        into = 0;
        std::memcpy(&into, message.bytes + message.offsetOf(field), size);
    };
    if (message.has(Field::ModelIndex)) read.model = static_cast<uint16_t>(message.integer(Field::ModelIndex));
    if (message.has(Field::ModelIndex2)) read.model = static_cast<uint16_t>((read.model & 0xFF) | (message.integer(Field::ModelIndex2) << 8));
    if (message.has(Field::Frame)) read.frame = static_cast<uint16_t>(message.integer(Field::Frame));
    if (message.has(Field::Frame2)) read.frame = static_cast<uint16_t>((read.frame & 0xFF) | (message.integer(Field::Frame2) << 8));
    if (message.has(Field::Colormap)) read.colormap = static_cast<uint8_t>(message.integer(Field::Colormap));
    if (message.has(Field::Skin)) read.skin = static_cast<uint8_t>(message.integer(Field::Skin));
    if (message.has(Field::Effects)) read.effects = static_cast<uint8_t>(message.integer(Field::Effects));
    if (message.has(Field::Alpha)) read.alpha = static_cast<uint8_t>(message.integer(Field::Alpha));
    if (message.has(Field::Scale)) read.scale = static_cast<uint8_t>(message.integer(Field::Scale));
    bits(Field::OriginX, read.origin[0], protocol.coordSize);
    bits(Field::OriginY, read.origin[1], protocol.coordSize);
    bits(Field::OriginZ, read.origin[2], protocol.coordSize);
    bits(Field::Angle1, read.angles[0], protocol.angleSize);
    bits(Field::Angle2, read.angles[1], protocol.angleSize);
    bits(Field::Angle3, read.angles[2], protocol.angleSize);
    return read;
}

TEST(PlainUpdate, AReaderHoldsWhatWasWritten) {
    for (const LaterProtocol& form : Forms) {
        const ProtocolState protocol = protocolOf(form);
        const bool later = protocol.protocol != 15;
        const PlainEntity baseline = entityIn(protocol, 4, 0, 100.5f, 90.0f);
        const std::vector<PlainEntity> entities = {
            baseline,
            entityIn(protocol, 5, 3, 100.5f, 90.0f),
            entityIn(protocol, later ? 300 : 200, later ? 260 : 3, -2000.125f, -45.0f),
            PlainEntity{},
        };
        for (uint32_t number : {1u, 255u, 256u, 32767u}) {
            for (const PlainEntity& entity : entities) {
                for (bool step : {false, true}) {
                    uint8_t bytes[MaxPlainUpdate];
                    const size_t size = writePlainUpdate(number, entity, baseline, step, protocol, bytes);
                    Message message;
                    ASSERT_EQ(decodeMessage(bytes, size, 0, protocol, message), DecodeStatus::Ok) << form.name;
                    EXPECT_EQ(message.size, size);
                    EXPECT_EQ(message.integer(Field::Entity), number);
                    EXPECT_EQ((message.flags & EntityUpdateNew) != 0, step);
                    EXPECT_EQ(readOver(baseline, message, protocol), entity) << form.name << " " << number;
                }
            }
        }
        // The same as the baseline costs the id and the number alone.
        uint8_t bytes[MaxPlainUpdate];
        EXPECT_EQ(writePlainUpdate(7, baseline, baseline, false, protocol, bytes), 2u);
    }
}

TEST(PlainUpdate, BaselinesAndStaticsComeBackAsWritten) {
    for (const LaterProtocol& form : Forms) {
        const ProtocolState protocol = protocolOf(form);
        const bool later = protocol.protocol != 15;
        for (const PlainEntity& entity : {entityIn(protocol, 4, 2, 12.25f, 180.0f),
                                          entityIn(protocol, later ? 400 : 4, later ? 300 : 2, -7.5f, 0.0f)}) {
            for (int32_t number : {StaticEntity, 3, 40000 / 2}) {
                PlainEntity written = entity;
                if (!later) {
                    written.alpha = 0;
                    written.scale = 16;
                }
                uint8_t bytes[MaxPlainBaseline];
                const size_t size = writePlainBaseline(number, written, protocol, bytes);
                Message message;
                ASSERT_EQ(decodeMessage(bytes, size, 0, protocol, message), DecodeStatus::Ok) << form.name;
                EXPECT_EQ(message.size, size);
                const bool plainForm = !later || (written.model < 256 && written.frame < 256 && written.alpha == 0 &&
                                                  written.scale == 16);
                EXPECT_EQ(message.id, number == StaticEntity ? (plainForm ? IdSpawnStatic : IdSpawnStatic2)
                                                             : (plainForm ? IdSpawnBaseline : IdSpawnBaseline2));
                if (number != StaticEntity) {
                    EXPECT_EQ(message.integer(Field::Entity), number);
                }
                EXPECT_EQ(message.integer(Field::ModelIndex), written.model);
                EXPECT_EQ(message.integer(Field::Frame), written.frame);
                EXPECT_EQ(message.real(Field::OriginX), coordOfBits(written.origin[0], protocol));
                EXPECT_EQ(message.real(Field::AngleY), angleOfBits(written.angles[1], protocol));
                EXPECT_EQ(message.has(Field::Alpha) ? message.integer(Field::Alpha) : 0, written.alpha);
                EXPECT_EQ(message.has(Field::Scale) ? message.integer(Field::Scale) : 16, written.scale);
            }
        }
    }
}

TEST(PlainUpdate, ClientDataComesBackAsWritten) {
    for (const LaterProtocol& form : {Protocol15, Protocol666}) {
        const ProtocolState protocol = protocolOf(form);
        const int32_t most = form.version == 15 ? 255 : 65535;
        PlainPlayer player{.viewHeight = -3, .idealPitch = 10, .punch = {1, -2, 3}, .velocity = {-128, 127, 5},
                           .items = 0x80001101, .onGround = true, .weaponFrame = most, .armor = most, .weaponModel = most,
                           .health = -20, .currentAmmo = most, .ammo = {1, most, 0, 200}, .activeWeapon = 32};
        for (const PlainPlayer& state : {player, PlainPlayer{}}) {
            uint8_t bytes[MaxPlainClientData];
            const size_t size = writePlainClientData(state, protocol, bytes);
            Message message;
            ASSERT_EQ(decodeMessage(bytes, size, 0, protocol, message), DecodeStatus::Ok) << form.name;
            EXPECT_EQ(message.size, size);
            EXPECT_EQ(message.has(Field::ViewHeight) ? message.integer(Field::ViewHeight) : 22, state.viewHeight);
            EXPECT_EQ(message.integer(Field::PunchAngle), state.idealPitch);
            EXPECT_EQ(message.integer(Field::Angle2), state.punch[1]);
            EXPECT_EQ(message.integer(Field::VelocityX), state.velocity[0]);
            EXPECT_EQ(message.integer(Field::VelocityY), state.velocity[1]);
            EXPECT_EQ(static_cast<uint32_t>(message.integer(Field::Items)), state.items);
            EXPECT_EQ((message.flags & ClientDataStateB10) != 0, state.onGround);
            EXPECT_EQ(message.combined(Field::WeaponFrame, Field::WeaponFrame2), static_cast<uint32_t>(state.weaponFrame));
            EXPECT_EQ(message.combined(Field::ArmorValue, Field::ArmorValue2), static_cast<uint32_t>(state.armor));
            EXPECT_EQ(message.combined(Field::WeaponModel, Field::WeaponModel2), static_cast<uint32_t>(state.weaponModel));
            EXPECT_EQ(message.integer(Field::Health), state.health);
            EXPECT_EQ(message.combined(Field::CurrentAmmo, Field::CurrentAmmo2), static_cast<uint32_t>(state.currentAmmo));
            EXPECT_EQ(message.combined(Field::AmmoNails, Field::AmmoNails2), static_cast<uint32_t>(state.ammo[1]));
            EXPECT_EQ(message.integer(Field::Weapon), state.activeWeapon);
        }
    }
}

TEST(PlainUpdate, CoordinatesAndAnglesRoundToTheNearestStep) {
    const ProtocolState shortForm = protocolOf(Protocol666);
    const ProtocolState longForm = protocolOf(Protocol999Flags82);
    struct Case {
        float value;
        const ProtocolState& protocol;
        bool held;
        int64_t steps;
        bool exact;
    };
    for (const Case& c : std::vector<Case>{{100.0625f, shortForm, true, 801, false},
                                           {-100.0625f, shortForm, true, -801, false},
                                           {4095.875f, shortForm, true, 32767, true},
                                           {4095.9375f, shortForm, false, 0, false},
                                           {-4096.0f, shortForm, true, -32768, true},
                                           {-4096.0625f, shortForm, false, 0, false},
                                           {5000.03125f, longForm, true, 80001, false}}) {
        int64_t steps = 0;
        bool exact = false;
        EXPECT_EQ(roundCoord(c.value, coordSteps(c.protocol), steps, exact), c.held) << c.value;
        if (!c.held) continue;
        EXPECT_EQ(steps, c.steps) << c.value;
        EXPECT_EQ(exact, c.exact) << c.value;
    }
    bool exact = false;
    const StepForm byteAngles = angleSteps(shortForm);
    EXPECT_EQ(roundAngle(90.0f, byteAngles, exact), 64);
    EXPECT_TRUE(exact);
    EXPECT_EQ(roundAngle(-90.0f, byteAngles, exact), -64);
    EXPECT_EQ(roundAngle(270.0f, byteAngles, exact), -64);  // a whole turn away
    EXPECT_EQ(roundAngle(180.0f, byteAngles, exact), -128);
    EXPECT_EQ(roundAngle(1.0f, byteAngles, exact), 1);
    EXPECT_FALSE(exact);
    EXPECT_EQ(roundAngle(-721.40625f, byteAngles, exact), -1);
    EXPECT_TRUE(exact);
}

}  // namespace
}  // namespace vistrim::test
