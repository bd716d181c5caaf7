#include "tests/support/conversion_fixtures.h"

#include <gtest/gtest.h>

namespace vistrim::test {

const std::vector<std::string>& levelModels() {
    static const std::vector<std::string> models = {"maps/e1m1.bsp", "progs/player.mdl", "progs/v_shot.mdl",
                                                    "progs/ogre.mdl", "progs/flame.mdl"};
    return models;
}

const std::vector<std::string>& levelSounds() {
    static const std::vector<std::string> sounds = {"misc/talk.wav", "weapons/sgun1.wav", "ambience/fire1.wav"};
    return sounds;
}

std::vector<Block> pextLevelBlocks(const PextProtocol& protocol, const PextLevel& level) {
    std::vector<Block> blocks = {
        block({stufftext("cmd pext\n")}),
        block({pextServerinfo(protocol, "Level", level.models, level.sounds), setview(1), signonnum(1)}),
    };
    std::vector<Bytes> signon = level.signon;
    signon.push_back(signonnum(2));
    blocks.push_back(block(signon));
    std::vector<Bytes> spawn = level.spawn;
    spawn.push_back(signonnum(3));
    blocks.push_back(block(spawn));
    blocks.insert(blocks.end(), level.frames.begin(), level.frames.end());
    return blocks;
}

Block frameBlock(const PextProtocol& protocol, float time, const std::vector<DeltaUpdate>& entries,
                 const std::vector<Bytes>& before, const std::vector<Bytes>& after) {
    std::vector<Bytes> messages = before;
    messages.push_back(updateentities(protocol, time, entries));
    messages.insert(messages.end(), after.begin(), after.end());
    return block(messages);
}

Conversion convertDemo(const Bytes& input, uint32_t target, const std::vector<std::string>& switches) {
    TempDir dir;
    std::vector<std::string> args = {"--protocol", std::to_string(target)};
    args.insert(args.end(), switches.begin(), switches.end());
    Conversion conversion;
    conversion.run = rewriteInDir(dir, args, input);
    if (dir.exists("out.dem")) conversion.output = dir.readFile("out.dem");
    conversion.files = dir.fileNames();
    return conversion;
}

std::vector<WalkedMessage> messagesOfBlock(const Bytes& demo, size_t block) {
    std::vector<WalkedMessage> messages;
    const WalkReport report = walkDemo(demo, [&](size_t index, const Message& message) {
        if (index == block) messages.push_back({message.id, Bytes(message.bytes, message.bytes + message.size), message.protocol});
    });
    EXPECT_TRUE(report.clean) << report.problem;
    return messages;
}

Message firstOf(const std::vector<WalkedMessage>& messages, uint8_t id) {
    for (const WalkedMessage& message : messages) {
        if (message.id == id) return decoded(message);
    }
    ADD_FAILURE() << "no message of id " << int{id};
    return Message{};
}

std::optional<WalkedMessage> updateOf(const std::vector<WalkedMessage>& messages, uint32_t entity) {
    for (const WalkedMessage& message : messages) {
        if (isEntityUpdate(message.id) && decoded(message).integer(Field::Entity) == entity) return message;
    }
    return std::nullopt;
}

}  // namespace vistrim::test
