// The run options: every switch of the command line, filled once by the switch
// parser and read by the rest of the program.
#pragma once

#include <cstdint>
#include <string>

namespace vistrim {

struct RunOptions {
    // The 41 flags, in the order of the usage text's table.
    bool centerprintTime = false;       // -t
    bool printStats = false;            // -s
    bool printImpulses = false;         // -i
    bool removeCenterprints = false;    // -c
    bool addDisconnect = false;         // -d
    bool addBleeding = false;           // -b
    bool listing = false;               // -w
    bool changeColor = false;           // -u
    bool addNopBlock = false;           // -n
    bool removeFinaleEntities = false;  // -e
    bool addRunes = false;              // -r
    bool removeGrenadeCounter = false;  // -g
    bool addPlaydemo = false;           // -p
    bool restrictRange = false;         // -from:to
    bool removeOutsideFov = false;      // -v
    bool extractTagged = false;         // -x
    bool setFramerate = false;          // -f
    bool insertHeader = false;          // -h
    bool removeStatsMessage = false;    // -q
    bool fadeOut = false;               // -o
    bool insertFooter = false;          // -a
    bool dropDamage = false;            // --damage
    bool vcshift = false;               // --vcshift
    bool centerprintBlockTime = false;  // -T
    bool blood = false;                 // --blood
    bool removeTopMessages = false;     // -m
    bool fixForReelMixer = false;       // -@
    bool faqproxy = false;              // --faqproxy
    bool dropRepeatedSetview = false;   // --setview
    bool removePause = false;           // -P
    bool sounds = false;                // --sounds
    bool clearAngles1 = false;          // -j
    bool bf = false;                    // --bf
    bool powerups = false;              // --powerups
    bool ambient = false;               // --ambient
    bool fadein = false;                // --fadein
    bool scaleVolume = false;           // -V
    bool fovUntilIntermission = false;  // -I
    bool speed = false;                 // --speed
    bool lighton = false;               // --lighton
    bool weird = false;                 // --weird

    // Values carried by some switches; meaningful only when their flag is set.
    uint8_t colorValue = 0;             // -u
    std::string playdemoName;           // -p (filled from the first map name when empty)
    float rangeFrom = 0.0f;             // range switch
    float rangeTo = 1000000.0f;         // range switch
    std::string extractTag;             // -x, at most 40 characters
    uint16_t framerate = 20;            // -f
    std::string headerDemo;             // -h, with ".dem" added when it has no extension
    uint16_t fadeOutSeconds = 0;        // -o
    std::string footerDemo;             // -a, with ".dem" added when it has no extension
    float volumeFactor = 0.0f;          // -V

    // --help and --version, beyond the fixed set: the parse stops where it meets them.
    bool showHelp = false;
    bool showVersion = false;

    // Demos of several levels, beyond the fixed set.
    bool printSplits = false;           // --splits: the time of every level
    bool splitLevels = false;           // --split: one demo for each level
    // Reports for other programs, beyond the fixed set.
    bool json = false;                  // --json: each demo's reports as one JSON object
    bool trace = false;                 // --trace: a JSON line for each block, for plotting the run
    // --compile, beyond the fixed set: the parameters after the switches are a listing and a demo.
    bool compileListing = false;
    // --protocol N, beyond the fixed set: the demo written in plain protocol 15, 666 or 999; 0 without.
    uint32_t targetProtocol = 0;

    bool operator==(const RunOptions&) const = default;
};

}  // namespace vistrim
