#include "tests/support/player_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "tests/support/run_vistrim.h"
#include "tests/support/walk_check.h"

namespace vistrim::test {

Bytes level(const std::string& map, const std::vector<std::string>& models) {
    std::vector<std::string> all = {"maps/" + map + ".bsp"};
    all.insert(all.end(), models.begin(), models.end());
    return serverinfo(15, 1, 0, "A test level", all, {"misc/null.wav"});
}

PassFixture::PassFixture(const RunOptions& given) : options(given) {
    pass.block.bytes.reset(new uint8_t[MaxPayload]);
    pass.block.path = pass.inputPath;
}

Bytes PassFixture::appended() const {
    const uint8_t* bytes = pass.block.bytes.get();
    return Bytes(bytes, bytes + pass.block.length);
}

Message decoded(const Bytes& message) {
    Message result;
    DecodeStatus status = decodeMessage(message.data(), message.size(), 0, ProtocolState{}, result);
    EXPECT_EQ(status, DecodeStatus::Ok) << "the fixture message does not decode";
    return result;
}

Bytes readWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) ADD_FAILURE() << "cannot read " << path;
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

DemoFacts factsOf(const Bytes& file) {
    DemoFacts facts;
    float lastTime = 0.0f;
    std::vector<std::string> models;  // of the last serverinfo, model 1 first
    WalkReport report = walkDemo(file, [&](size_t, const Message& message) {
        switch (message.id) {
            case IdTime: lastTime = message.real(Field::Time); break;
            case IdServerInfo: {
                models.clear();
                NameListCursor list = names(message, Field::Models);
                for (std::string_view name; list.advance(name);) models.emplace_back(name);
                if (!models.empty()) {
                    const std::string& world = models.front();
                    facts.mapNames.push_back(world.size() > 9 ? world.substr(5, world.size() - 9) : "");
                }
                break;
            }
            case IdClientData: {
                int health = static_cast<int>(message.integer(Field::Health));
                unsigned weapon = static_cast<unsigned>(message.integer(Field::WeaponModel) +
                                                        256 * message.integer(Field::WeaponModel2));
                std::string weaponName = weapon >= 1 && weapon <= models.size() ? models[weapon - 1] : "";
                if (!facts.hasClientData) {
                    facts.firstHealth = health;
                    facts.firstWeaponNumber = weapon;
                    facts.firstWeaponName = weaponName;
                }
                facts.hasClientData = true;
                facts.lastHealth = health;
                facts.lastWeaponNumber = weapon;
                facts.lastWeaponName = weaponName;
                break;
            }
            case IdIntermission:
            case IdFinale:
            case IdUnknown34:
                // A time of 0 counts as no end yet, so a later message may still set it.
                if (facts.endTime == 0.0f) facts.endTime = lastTime;
                facts.endsPlay = true;
                break;
            default: break;
        }
    });
    EXPECT_TRUE(report.clean) << report.problem;
    if (facts.endTime == 0.0f) facts.endTime = lastTime;
    return facts;
}

std::string millisecondsText(long long milliseconds) {
    char text[40];
    const char* sign = milliseconds < 0 ? "-" : "";
    long long magnitude = milliseconds < 0 ? -milliseconds : milliseconds;
    std::snprintf(text, sizeof text, "%s%lld.%03lld", sign, magnitude / 1000, magnitude % 1000);
    return text;
}

// ---- Protocols 666 and 999, written out here apart from the program's message tables.

namespace {

constexpr uint8_t ServerInfoId = 11;
constexpr uint8_t ParticleId = 18;
constexpr uint8_t DamageId = 19;

constexpr int32_t FlagFloatCoord = 0x10;
constexpr int32_t FlagInt32Coord = 0x80;
constexpr int32_t FlagShortAngle = 0x02;
constexpr int32_t FlagFloatAngle = 0x04;

int32_t flagsOf(const WireForm& form) { return form.protocol == 999 ? form.protocolFlags : 0; }

}  // namespace

size_t coordSizeOf(const WireForm& form) {
    return (flagsOf(form) & (FlagFloatCoord | FlagInt32Coord)) != 0 ? 4 : 2;
}

void appendFormCoord(Bytes& out, const WireForm& form, double units) {
    int32_t flags = flagsOf(form);
    if (flags & FlagFloatCoord) {
        appendFloat(out, static_cast<float>(units));
    } else if (flags & FlagInt32Coord) {
        appendLong(out, static_cast<int32_t>(std::lround(units * 16.0)));
    } else {
        appendShort(out, static_cast<int16_t>(std::lround(units * 8.0)));
    }
}

void appendFormAngle(Bytes& out, const WireForm& form, double degrees) {
    int32_t flags = flagsOf(form);
    if (flags & FlagFloatAngle) {
        appendFloat(out, static_cast<float>(degrees));
    } else if (flags & FlagShortAngle) {
        appendShort(out, static_cast<int16_t>(std::lround(degrees * 65536.0 / 360.0)));
    } else {
        appendByte(out, static_cast<uint8_t>(static_cast<int8_t>(std::lround(degrees * 256.0 / 360.0))));
    }
}

Bytes formLevel(const WireForm& form, const std::string& map, const std::vector<std::string>& models) {
    Bytes out{ServerInfoId};
    appendLong(out, form.protocol);
    if (form.protocol == 999) appendLong(out, form.protocolFlags);
    appendByte(out, 1);
    appendByte(out, 0);
    appendString(out, "A test level");
    appendString(out, "maps/" + map + ".bsp");
    for (const std::string& name : models) appendString(out, name);
    appendByte(out, 0);
    appendString(out, "misc/null.wav");
    appendByte(out, 0);
    return out;
}

ProtocolState protocolOf(const WireForm& form) {
    const Bytes info = formLevel(form, "e1m1");
    ProtocolState state;
    Message message;
    EXPECT_EQ(decodeMessage(info.data(), info.size(), 0, state, message), DecodeStatus::Ok) << form.name;
    applyServerInfo(state, message, "fixture.dem");
    return state;
}

Bytes formUpdate(const WireForm& form, const FormUpdate& fields) {
    uint32_t flags = 0;
    if (fields.frame) flags |= 0x0040;
    if (fields.origin_x) flags |= 0x0002;
    if (fields.origin_y) flags |= 0x0004;
    if (fields.origin_z) flags |= 0x0008;
    if (fields.angles_1) flags |= 0x0100;
    if (fields.angles_2) flags |= 0x0010;
    if (fields.angles_3) flags |= 0x0200;
    if (fields.entity > 255) flags |= 0x4000;
    if (fields.lerpfinish) flags |= 0x080000 | 0x8000;
    if (flags & 0xFFFF00) flags |= 0x0001;
    Bytes out{static_cast<uint8_t>(0x80 | (flags & 0x7F))};
    if (flags & 0x0001) appendByte(out, static_cast<uint8_t>(flags >> 8));
    if (flags & 0x8000) appendByte(out, static_cast<uint8_t>(flags >> 16));
    if (flags & 0x4000) {
        appendWord(out, fields.entity);
    } else {
        appendByte(out, static_cast<uint8_t>(fields.entity));
    }
    if (fields.frame) appendByte(out, *fields.frame);
    if (fields.origin_x) appendFormCoord(out, form, *fields.origin_x);
    if (fields.angles_1) appendFormAngle(out, form, *fields.angles_1);
    if (fields.origin_y) appendFormCoord(out, form, *fields.origin_y);
    if (fields.angles_2) appendFormAngle(out, form, *fields.angles_2);
    if (fields.origin_z) appendFormCoord(out, form, *fields.origin_z);
    if (fields.angles_3) appendFormAngle(out, form, *fields.angles_3);
    if (fields.lerpfinish) appendByte(out, *fields.lerpfinish);
    return out;
}

Bytes formPlayerAt(const WireForm& form, double x, double y, double z) {
    return formUpdate(form, FormUpdate{.entity = 1, .origin_x = x, .angles_1 = -11.25, .origin_y = y,
                                         .angles_2 = 90.0, .origin_z = z, .lerpfinish = 25});
}

Bytes wideClientdata(const WideClientData& fields) {
    // In flag order: bits 16 to 22 of the flag set, each adding its byte at the end.
    const std::optional<uint8_t> highBytes[] = {fields.weaponmodel2,  fields.armorvalue2,   fields.currentammo2,
                                                fields.ammo_shells2,  fields.ammo_nails2,   fields.ammo_rockets2,
                                                fields.ammo_cells2};
    uint8_t extraFlags = 0;
    for (size_t bit = 0; bit < std::size(highBytes); ++bit) {
        if (highBytes[bit]) extraFlags |= static_cast<uint8_t>(1u << bit);
    }
    ClientData base = fields.base;
    if (extraFlags != 0) base.flags |= 0x8000;
    Bytes out = clientdata(base);
    if (extraFlags == 0) return out;
    // The third flags byte comes right after the flags word.
    out.insert(out.begin() + 3, extraFlags);
    for (const std::optional<uint8_t>& high : highBytes) {
        if (high) appendByte(out, *high);
    }
    return out;
}

Bytes formParticle(const WireForm& form, double x, double y, double z, int8_t velX, int8_t velY, int8_t velZ,
                    uint8_t count, uint8_t color) {
    Bytes out{ParticleId};
    appendFormCoord(out, form, x);
    appendFormCoord(out, form, y);
    appendFormCoord(out, form, z);
    for (int8_t velocity : {velX, velY, velZ}) appendByte(out, static_cast<uint8_t>(velocity));
    appendByte(out, count);
    appendByte(out, color);
    return out;
}

Bytes formDamage(const WireForm& form, uint8_t save, uint8_t take, double x, double y, double z) {
    Bytes out{DamageId, save, take};
    appendFormCoord(out, form, x);
    appendFormCoord(out, form, y);
    appendFormCoord(out, form, z);
    return out;
}

std::string laterRecordingsDir() { return sharedDir() + "/demos/later"; }

std::vector<std::string> laterRecordingNames() {
    std::vector<std::string> found;
    std::error_code error;
    if (!std::filesystem::is_directory(laterRecordingsDir(), error)) return found;
    for (const auto& entry : std::filesystem::directory_iterator(laterRecordingsDir(), error)) {
        if (entry.is_regular_file() && entry.path().extension() == ".dem") {
            found.push_back(entry.path().filename().string());
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace vistrim::test
