/*
 * Examines the walked messages of a recording before and after a rewrite, and names the cases of
 * table tests. talkSoundsIn needs talkSoundNumbers first, because a sound message carries only a
 * number whose meaning comes from the serverinfo list. keptAndDropped decodes nothing and compares
 * raw bytes.
 */
#include "tests/support/edits_fixtures.h"

#include <ostream>
#include <string_view>

namespace vistrim::test {

void PrintTo(const RewriteCase& each, std::ostream* out) { *out << each.name; }

std::string caseName(const testing::TestParamInfo<RewriteCase>& info) { return info.param.name; }

std::vector<unsigned> talkSoundNumbers(const std::vector<WalkedMessage>& messages) {
    std::vector<unsigned> numbers;
    for (const WalkedMessage& walked : messages) {
        if (walked.id != IdServerInfo) continue;
        Message message = decoded(walked);
        NameListCursor sounds = names(message, Field::Sounds);
        std::string_view name;
        // The number advances for names that do not match too, since it is the position in the
        // list; it restarts at 1 for each serverinfo.
        for (unsigned number = 1; sounds.advance(name); ++number) {
            if (name == "misc/talk.wav") numbers.push_back(number);
        }
    }
    return numbers;
}

size_t talkSoundsIn(const std::vector<WalkedMessage>& messages) {
    std::vector<unsigned> talk = talkSoundNumbers(messages);
    size_t count = 0;
    for (const WalkedMessage& each : messages) {
        if (each.id != IdSound) continue;
        unsigned number = static_cast<unsigned>(decoded(each).integer(Field::SoundNumber));
        for (unsigned t : talk) count += number == t;
    }
    return count;
}

KeptAndDropped keptAndDropped(const std::vector<WalkedMessage>& before, const std::vector<WalkedMessage>& after) {
    KeptAndDropped result;
    for (const WalkedMessage& message : before) {
        // `kept` is also the index of the next output message to find. Input A, U1, U2, B with
        // output A, U2, B gives kept 3 and dropped 1, if U1 is an entity update.
        if (result.kept < after.size() && after[result.kept].bytes == message.bytes) {
            ++result.kept;
            continue;
        }
        if (message.id < IdUpdateEntityFirst) {
            ADD_FAILURE() << "message " << result.kept << " of the output differs, or a message of id "
                          << static_cast<int>(message.id) << " is missing";
            break;
        }
        ++result.dropped;
    }
    return result;
}

}  // namespace vistrim::test
