// The view filter's quick judgement held against the arc tangent formula it stands in for, over
// millions of offsets and yaws, and its table of field places against the message's own lookups.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "common/floats.h"
#include "demo/view_filter.h"
#include "format/message_set.h"

namespace vistrim {
namespace {

// The decision as the filter made it for every update before it had edges: the direction's arc
// tangent in degrees and the yaw, each brought below a half turn, their difference folded once.
double belowHalfTurnByRemainder(double degrees) {
    if (degrees >= 180.0) degrees = std::fmod(degrees - 180.0, 360.0) - 180.0;
    return degrees;
}

bool outsideByArcTangent(float yaw, bool afterIntermission, int64_t dx, int64_t dy) {
    double direction = dy < 0 ? -90.0 : 90.0;
    if (dx != 0) {
        direction = std::atan(static_cast<double>(dy) / static_cast<double>(dx)) * 180.0 / std::numbers::pi;
        if (dx < 0) direction += 180.0;
    }
    double difference = std::fabs(belowHalfTurnByRemainder(direction) - belowHalfTurnByRemainder(yaw));
    if (difference > 180.0) difference = std::fabs(difference - 360.0);
    return difference > (afterIntermission ? 90.0 : 80.0);
}

constexpr float Infinity = std::numeric_limits<float>::infinity();

// Yaws at the turns, the half turns and the ends of the ranges the edges are made for, and
// every kind of float a block header or setangle can hold.
const float SpecialYaws[] = {
    0.0f,     -0.0f,     90.0f,     180.0f,   270.0f,   359.99f,   360.0f,    45.0f,      -45.0f,     -90.0f,
    -179.99f, -180.0f,   -180.01f,  -270.0f,  -359.99f, -360.0f,   -360.01f,  -370.0f,    -450.0f,    -460.0f,
    -539.9f,  -540.0f,   -630.0f,   -700.0f,  539.99f,  540.0f,    810.0f,    3600.5f,    1e7f,       16777217.0f,
    1e30f,    -1e30f,    3.4e38f,   -3.4e38f, 1e-40f,   -1e-40f,   Infinity,  -Infinity,  floatFromBits(0x7FC00000u),
    floatFromBits(0xFFC00001u), 179.99998f, 180.00002f, 89.99999f, 0.70312500f, 281.25f,
};

struct Counts {
    long cases = 0;
    long close = 0;  // left to the formula
};

// The filter's decision for this yaw and offset against the formula; the fast side, where it
// gives one, must be the formula's.
void expectSameDecision(const ViewAim& aim, float yaw, bool afterIntermission, int64_t dx, int64_t dy,
                        Counts& counts) {
    const bool expected = outsideByArcTangent(yaw, afterIntermission, dx, dy);
    ++counts.cases;
    const ViewSide side = sideOfView(aim, afterIntermission, dx, dy);
    if (side == ViewSide::Close) ++counts.close;
    if (side != ViewSide::Close) {
        ASSERT_EQ(side == ViewSide::Outside, expected)
            << "yaw " << yaw << " after " << afterIntermission << " dx " << dx << " dy " << dy;
    }
    ASSERT_EQ(outsideView(aim, afterIntermission, dx, dy), expected)
        << "yaw " << yaw << " after " << afterIntermission << " dx " << dx << " dy " << dy;
}

struct Offset {
    int64_t dx;
    int64_t dy;
};
const Offset Compass[] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
constexpr int64_t MaxOffset = (int64_t{1} << 32) - 1;  // of two 32-bit coordinates

// Random offsets of three sizes: the 16-bit coordinates, the wider forms and the widest
// difference of two 32-bit coordinates.
int64_t randomOffset(std::mt19937_64& random) {
    const int64_t spans[] = {2048, 65536, int64_t{1} << 24, MaxOffset};
    const int64_t span = spans[random() % 4];
    return static_cast<int64_t>(random() % static_cast<uint64_t>(2 * span + 1)) - span;
}

float randomYaw(std::mt19937_64& random) {
    switch (random() % 4) {
        case 0: return std::uniform_real_distribution<float>(0.0f, 360.0f)(random);
        case 1: return std::uniform_real_distribution<float>(-720.0f, 720.0f)(random);
        case 2: return static_cast<float>(static_cast<int>(random() % 1441) - 720) * 0.5f;  // whole and half degrees
        default: return floatFromBits(static_cast<uint32_t>(random()));  // any float at all
    }
}

TEST(ViewDecision, RandomOffsetsAndYawsDecideAsTheFormula) {
    std::mt19937_64 random(7);
    Counts counts;
    Counts edged;  // yaws with edges, offsets of the size the filter sees
    for (int round = 0; round < 40000; ++round) {
        const float yaw = round < static_cast<int>(std::size(SpecialYaws)) ? SpecialYaws[round] : randomYaw(random);
        ViewAim aim;
        aimView(aim, yaw);
        for (int each = 0; each < 50; ++each) {
            const int64_t dx = randomOffset(random);
            const int64_t dy = randomOffset(random);
            if (dx == 0 && dy == 0) continue;
            for (bool after : {false, true}) {
                expectSameDecision(aim, yaw, after, dx, dy, counts);
                if (aim.edgesHold && std::llabs(dx) + std::llabs(dy) > 600) {
                    expectSameDecision(aim, yaw, after, dx, dy, edged);
                }
            }
            if (testing::Test::HasFatalFailure()) return;
        }
    }
    EXPECT_GT(counts.cases, 3'500'000);
    // The edges decide nearly all of them; the formula is for the few right at an edge.
    EXPECT_GT(edged.cases, 2'000'000);
    EXPECT_LT(edged.close, edged.cases / 100000);
}

// Lattice points right beside each edge of the view, out to a long way off, and the offsets
// along the axes, where the formula's own direction is exact.
TEST(ViewDecision, OffsetsAtTheEdgesDecideAsTheFormula) {
    Counts counts;
    for (const float yaw : SpecialYaws) {
        ViewAim aim;
        aimView(aim, yaw);
        const double center = belowHalfTurnByRemainder(yaw);
        for (bool after : {false, true}) {
            const double limit = after ? 90.0 : 80.0;
            for (const double edge : {center - limit, center + limit}) {
                if (!std::isfinite(edge)) continue;
                const double radians = edge * std::numbers::pi / 180.0;
                for (double reach = 601.0; reach < 5e9; reach *= 1.013) {
                    const int64_t x = std::llround(reach * std::cos(radians));
                    const int64_t y = std::llround(reach * std::sin(radians));
                    for (int64_t i = -1; i <= 1; ++i) {
                        for (int64_t j = -1; j <= 1; ++j) {
                            if (x + i == 0 && y + j == 0) continue;
                            expectSameDecision(aim, yaw, after, x + i, y + j, counts);
                            if (testing::Test::HasFatalFailure()) return;
                        }
                    }
                }
            }
            for (const int64_t length : {int64_t{601}, int64_t{800}, int64_t{32767}, int64_t{65535}, MaxOffset}) {
                for (const Offset unit : Compass) {
                    expectSameDecision(aim, yaw, after, unit.dx * length, unit.dy * length, counts);
                    if (testing::Test::HasFatalFailure()) return;
                }
            }
        }
    }
    EXPECT_GT(counts.cases, 1'000'000);
    EXPECT_GT(counts.close, 0);  // some lie close enough to an edge for the formula to judge
}

TEST(ViewDecision, AYawThatIsNotANumberKeepsEverythingAndMinusInfinityDropsEverything) {
    const struct {
        float yaw;
        ViewSide side;
    } cases[] = {
        {floatFromBits(0x7FC00000u), ViewSide::Inside},
        {Infinity, ViewSide::Inside},  // a whole turn taken from infinity is not a number
        {-Infinity, ViewSide::Outside},
    };
    for (const auto& each : cases) {
        ViewAim aim;
        aimView(aim, each.yaw);
        for (const Offset offset : {Offset{800, 0}, Offset{-800, 3}, Offset{0, -900}, Offset{MaxOffset, -MaxOffset}}) {
            for (bool after : {false, true}) {
                EXPECT_EQ(sideOfView(aim, after, offset.dx, offset.dy), each.side) << each.yaw << " " << offset.dx;
                EXPECT_EQ(outsideView(aim, after, offset.dx, offset.dy), each.side == ViewSide::Outside) << each.yaw;
            }
        }
    }
}

// ---- the table of field places

using Bytes = std::vector<uint8_t>;

const ProtocolState Forms[] = {
    {15, 2, 1, CoordForm::Short, AngleForm::Byte},     {666, 2, 1, CoordForm::Short, AngleForm::Byte},
    {999, 3, 2, CoordForm::Short24, AngleForm::Short}, {999, 4, 1, CoordForm::Int32, AngleForm::Byte},
    {999, 4, 4, CoordForm::Float, AngleForm::Float},   {999, 2, 2, CoordForm::Short, AngleForm::Short},
};

// Random messages behind every id in every protocol form: the table, kept from one message to
// the next, finds each message's entity and origin where the message's own lookups do.
TEST(ViewFieldTable, FindsTheFieldsTheMessageLookupsFind) {
    std::mt19937 random(3);
    UpdateFieldTable table;
    long updates = 0;
    long withOrigin = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (const ProtocolState& form : Forms) {
            for (int id = 0; id < 256; ++id) {
                for (int round = 0; round < 80; ++round) {
                    Bytes payload(1 + random() % 64);
                    for (uint8_t& byte : payload) byte = random() % 4 == 0 ? 0 : static_cast<uint8_t>(random());
                    payload[0] = static_cast<uint8_t>(id);
                    Message message;
                    // The second pass decodes field by field, as the walker's fallback does.
                    const DecodeStatus status =
                        pass == 0 ? decodeMessage(payload.data(), payload.size(), 0, form, message)
                                  : decodeByFields(payload.data(), payload.size(), 0, form, message);
                    if (status != DecodeStatus::Ok) continue;
                    const UpdateFields fields = updateFields(table, message);
                    const std::string where = std::to_string(form.protocol) + "/" +
                                              std::to_string(form.coordSize) + " id " + std::to_string(id);
                    ASSERT_EQ(fields.entity, message.integer(Field::Entity)) << where;
                    ASSERT_EQ(fields.hasX, message.has(Field::OriginX)) << where;
                    ASSERT_EQ(fields.hasY, message.has(Field::OriginY)) << where;
                    ASSERT_EQ(fields.x, message.rawCoord(Field::OriginX)) << where;
                    ASSERT_EQ(fields.y, message.rawCoord(Field::OriginY)) << where;
                    if (isEntityUpdate(static_cast<uint8_t>(id))) {
                        ++updates;
                        if (fields.hasX && fields.hasY) ++withOrigin;
                    }
                }
            }
        }
    }
    EXPECT_GT(updates, 50000);
    EXPECT_GT(withOrigin, 10000);
}

}  // namespace
}  // namespace vistrim
