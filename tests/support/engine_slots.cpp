// Slots are tried in turn without blocking, so that a run takes whichever slot frees first.
#include "tests/support/engine_slots.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

namespace vistrim::test {

namespace fs = std::filesystem;

EngineSlot::EngineSlot(EngineSlot&& other) noexcept : fd(std::exchange(other.fd, -1)) {}

EngineSlot& EngineSlot::operator=(EngineSlot&& other) noexcept {
    if (this != &other) {
        if (fd >= 0) close(fd);
        fd = std::exchange(other.fd, -1);
    }
    return *this;
}

EngineSlot::~EngineSlot() {
    if (fd >= 0) close(fd);  // closing the file drops its lock
}

fs::path engineSlotFolder() { return "/tmp/vistrim-engine-slots"; }

int engineSlotCount() {
    if (const char* setting = std::getenv("VISTRIM_PLAYBACK_SLOTS"); setting != nullptr && *setting != '\0') {
        const int count = std::atoi(setting);
        if (count > 0) return count;
    }
    // The cores this process may run on, which a container or taskset may make fewer than the machine's.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const long cores = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed)
                                                                           : sysconf(_SC_NPROCESSORS_ONLN);
    return std::max(2, static_cast<int>(cores / 2));
}

namespace {

struct SlotAttempt {
    EngineSlot slot;
    int openError = 0;  // errno of the last slot file that could not be opened
    bool anyOpened = false;
};

SlotAttempt attemptSlot(const fs::path& folder, int count) {
    SlotAttempt attempt;
    std::error_code error;
    fs::create_directories(folder, error);
    for (int slot = 0; slot < count; ++slot) {
        const std::string path = (folder / ("slot-" + std::to_string(slot))).string();
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) {
            attempt.openError = errno;
            continue;
        }
        attempt.anyOpened = true;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            attempt.slot = EngineSlot(fd);
            return attempt;
        }
        close(fd);
    }
    return attempt;
}

}  // namespace

EngineSlot tryEngineSlot(const fs::path& folder, int count) { return std::move(attemptSlot(folder, count).slot); }

EngineSlot waitForEngineSlot(std::string& error) {
    const fs::path folder = engineSlotFolder();
    const int count = engineSlotCount();
    for (;;) {
        SlotAttempt attempt = attemptSlot(folder, count);
        if (attempt.slot.held()) return std::move(attempt.slot);
        if (!attempt.anyOpened) {
            error = "cannot open the engine slot files in " + folder.string() + ": " + std::strerror(attempt.openError);
            return EngineSlot();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace vistrim::test
