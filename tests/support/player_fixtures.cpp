#include "tests/support/player_fixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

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
    WalkReport report = walkDemo(file, [&](size_t, const Message& message) {
        switch (message.id) {
            case IdTime: lastTime = message.real(Field::Time); break;
            case IdServerInfo: {
                NameListCursor models = names(message, Field::Models);
                std::string_view world;
                if (models.advance(world)) {
                    facts.mapNames.push_back(world.size() > 9 ? std::string(world.substr(5, world.size() - 9)) : "");
                }
                break;
            }
            case IdClientData: {
                int health = static_cast<int>(message.integer(Field::Health));
                if (!facts.hasClientData) facts.firstHealth = health;
                facts.hasClientData = true;
                facts.lastHealth = health;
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

}  // namespace vistrim::test
