#include "tests/support/client_view.h"

#include <gtest/gtest.h>

#include "tests/support/walk_check.h"

namespace vistrim::test {

namespace {

void keepStat(ClientView& view, const Message& message) {
    const uint8_t index = static_cast<uint8_t>(message.integer(Field::Index));
    switch (message.id) {
        case IdUpdateStat:
        case IdUpdateStatByte:
            view.stats[index] = static_cast<int32_t>(message.integer(Field::Value));
            view.floatStats[index] = static_cast<float>(view.stats[index]);
            break;
        case IdUpdateStatFloat:
            view.floatStats[index] = message.real(Field::Value);
            view.stats[index] = static_cast<int32_t>(view.floatStats[index]);
            break;
        case IdUpdateStatString: view.textStats[index] = std::string(message.text(Field::Text)); break;
        default: break;
    }
}

}  // namespace

std::vector<ClientView> viewsAfterBlocks(const Bytes& file) {
    std::vector<ClientView> views(readBlocks(file).size());
    EntityModel model;
    ClientView stats;
    size_t current = 0;
    auto close = [&](size_t upTo) {
        for (; current < upTo; ++current) {
            ClientView& view = views[current];
            view = stats;
            forEachPresent(model, [&](uint32_t number, const EntitySlot& slot) { view.entities[number] = slot.state; });
        }
    };
    const WalkReport report = walkDemo(file, [&](size_t block, const Message& message) {
        close(block);
        if (message.id == IdServerInfo) {
            startLevel(model);
            stats = ClientView{};
        }
        if (message.protocol.predictionInfo()) keepStat(stats, message);
        if (message.protocol.deltas()) applyEntityMessage(model, message);
    });
    EXPECT_TRUE(report.clean) << report.problem;
    close(views.size());
    return views;
}

std::string firstDifference(const ClientView& expected, const ClientView& actual) {
    for (const auto& [number, state] : expected.entities) {
        const auto found = actual.entities.find(number);
        if (found == actual.entities.end()) return "entity " + std::to_string(number) + " is missing";
        if (!(found->second == state)) return "entity " + std::to_string(number) + " differs";
    }
    for (const auto& entry : actual.entities) {
        if (!expected.entities.contains(entry.first)) return "entity " + std::to_string(entry.first) + " is extra";
    }
    for (int index = 0; index < 256; ++index) {
        if (expected.stats[index] != actual.stats[index] || expected.floatStats[index] != actual.floatStats[index] ||
            expected.textStats[index] != actual.textStats[index]) {
            return "stat " + std::to_string(index) + " differs";
        }
    }
    return "";
}

}  // namespace vistrim::test
