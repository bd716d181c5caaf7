// A machine-wide limit on the engines that play demos at once: each run holds one of a few
// slot files under a fixed folder, locked with flock, so that separate test processes share it.
#pragma once

#include <filesystem>
#include <string>

namespace vistrim::test {

// A held slot; the lock goes with the object.
struct EngineSlot {
    EngineSlot() = default;
    explicit EngineSlot(int fd) : fd(fd) {}
    EngineSlot(EngineSlot&& other) noexcept;
    EngineSlot& operator=(EngineSlot&& other) noexcept;
    EngineSlot(const EngineSlot&) = delete;
    EngineSlot& operator=(const EngineSlot&) = delete;
    ~EngineSlot();

    bool held() const { return fd >= 0; }

    int fd = -1;
};

// The folder of the slot files, the same for every process of the machine.
std::filesystem::path engineSlotFolder();
// How many engines may run at once: VISTRIM_PLAYBACK_SLOTS when set, else half the cores, at
// least 2.
int engineSlotCount();

// A free slot of the `count` in `folder`, or none when all are held (or the folder cannot be made).
EngineSlot tryEngineSlot(const std::filesystem::path& folder, int count);
// Waits until a slot of the machine-wide limit is free and takes it; `error` says why none could
// be had when the slot files cannot be made.
EngineSlot waitForEngineSlot(std::string& error);

}  // namespace vistrim::test
