// The example level: sign-on, some ten seconds of play at 72 blocks a second (the player runs
// a path with two smooth turns, fights three monsters, finds a secret, picks up armour and a
// power-up), the intermission, a short stretch after it and a closing disconnect.
// Only exact arithmetic and square roots are used, so every machine builds the same bytes.
#include "tests/support/sample_demo.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace vistrim::test {
namespace {

// Blocks are the clock of the whole level: the events below are block numbers, and timeOf() turns
// a block into seconds. Block 36 gives 1.4 + 36 / 72 = 1.9.
constexpr int BlocksPerSecond = 72;
constexpr int StartMoving = 36;         // the player stands still for half a second
constexpr int IntermissionBlock = 648;  // 9 seconds after the first time, at 10.4 s
// Block 756, a second and a half after the intermission begins. It is itself a valid index, so a
// table with one entry per block needs LastBlock + 1 entries.
constexpr int LastBlock = IntermissionBlock + 108;
constexpr double RunSpeed = 300.0;      // map units a second

// Model numbers, in the order of the serverinfo model list.
enum Model : uint8_t {
    // Numbering starts at 1, so a model's name is ModelNames[number - 1]; 0 is the value an
    // EntityState has when no model was set. Inserting a model means changing this enum and the
    // list in the same place.
    ModelWorld = 1,
    ModelDoor = 2,
    ModelLift = 3,
    ModelSecretWall = 4,
    ModelPlayer = 5,
    ModelShotgunView = 6,
    ModelAxeView = 7,
    ModelGuard = 8,
    ModelHound = 9,
    ModelFlame = 10,
    ModelArmor = 11,
    ModelGib = 12,
    ModelPowerUp = 13,
};

// Sound numbers, in the order of the serverinfo sound list.
enum SoundNumber : uint8_t {
    // The same rule as for models: SoundNames[number - 1] is the file, so SoundDoor = 8 is the
    // eighth name, doors/open.wav.
    SoundShot = 1,
    SoundTalk = 2,
    SoundPlayerPain = 3,
    SoundGuardPain = 4,
    SoundGuardDeath = 5,
    SoundHoundBite = 6,
    SoundFire = 7,
    SoundDoor = 8,
    SoundArmor = 9,
    SoundSecret = 10,
    SoundPowerUp = 11,
    SoundTeleport = 12,
};

enum Entity : uint16_t {
    EntityPlayer = 1,
    EntityDoor = 2,
    EntityLift = 3,
    EntitySecretWall = 4,
    EntityGuardA = 5,
    EntityGuardB = 6,
    EntityHound = 7,
    EntityArmor = 8,
    EntityPowerUp = 9,
    EntityGuardC = 10,  // teleported in during play, so it has no baseline
    EntityGib = 301,    // a number above 255 travels as a word
};

// Monster deaths and other events, by block.
constexpr int GuardADies = 200;
// The block of guard B's hit drives three methods at once: playerState() takes the health and
// sends the damage, entityUpdates() centres the attack animation on it, and effects() plays the
// shot and the cry.
constexpr int GuardBHits = 260;
constexpr int ArmorTaken = 330;
constexpr int SecretFound = 380;
constexpr int HoundStarts = 380;
// Must come after ArmorTaken, because the bite subtracts 4 from an unsigned armour value that is 0
// until then, and after HoundStarts, because houndPosition() divides by the difference of the two.
constexpr int HoundBites = 420;
constexpr int HoundDies = 450;
constexpr int GibLands = 520;
constexpr int GuardCArrives = 480;
constexpr int PowerUpTaken = 540;
constexpr int DoorOpens = 560;
constexpr int GuardCDies = 600;
constexpr int LiftStart = 290;  // the lift carries the player 64 units up
constexpr int LiftBlocks = 72;

// The first three shots are aimed at guard A, the next two at the hound and the last two at guard
// C. effects() picks the target by comparing the block with the death blocks, so a moved shot must
// stay before the death of its victim and after the previous one. It also refers to the first four
// by index.
const int ShotBlocks[] = {150, 170, 190, 430, 440, 585, 595};

struct Point {
    double x = 0;
    double y = 0;
    double z = 0;
};

// Positions and angles are kept here already rounded to the units of the messages, so
// updateAgainst() can compare them exactly.
struct EntityState {
    uint8_t modelindex = 0;
    uint8_t frame = 0;
    uint8_t colormap = 0;
    uint8_t skin = 0;
    uint8_t effects = 0;
    Coords origin = {};
    Angles angles = {};
};

// Coordinates travel in eighths of a unit: 24.0 becomes 192 and -600.0 becomes -4800. The result
// must fit 16 bits, which limits the level to about 4095 units either side of zero; the cast does
// not check it.
int16_t rawCoord(double units) { return static_cast<int16_t>(std::lround(units * 8.0)); }

int8_t rawAngle(double degrees) {
    // A full turn has 256 steps. The remainder is taken twice because in C++ it keeps the sign of
    // a negative angle: -2 degrees rounds to -1, which becomes 255 and is stored as -1. In the
    // same way 270 degrees gives 192, stored as -64, and 360 gives 0.
    const long steps = ((std::lround(degrees * 256.0 / 360.0) % 256) + 256) % 256;
    return static_cast<int8_t>(steps >= 128 ? steps - 256 : steps);
}

Coords rawPoint(Point point) { return Coords{rawCoord(point.x), rawCoord(point.y), rawCoord(point.z)}; }

// Each time is computed from the block number and not by adding steps, so rounding does not build
// up over the level.
float timeOf(int blockIndex) { return static_cast<float>(1.4 + blockIndex / static_cast<double>(BlocksPerSecond)); }

// Holds a movement at its two ends: before its first block the fraction stays 0, after its last it
// stays 1. The lift, the door and the hound rely on this in blocks outside their own range.
double clamp01(double value) { return value < 0 ? 0 : (value > 1 ? 1 : value); }

// The heading while running: east, a turn to the north, north, a turn to the west, west.
// The camera's yaw is the heading; the turns take one second each.
double headingOf(int blockIndex) {
    // Negative while the player stands still, which falls under the first case and gives east. The
    // first turn runs from block 216 to 288 and the second from 468 to 540; at block 252, t is 3.0
    // and the heading 45 degrees.
    const double t = (blockIndex - StartMoving) / static_cast<double>(BlocksPerSecond);
    if (t < 2.5) return 0.0;
    if (t < 3.5) return 90.0 * (t - 2.5);
    if (t < 6.0) return 90.0;
    if (t < 7.0) return 90.0 + 90.0 * (t - 6.0);
    return 180.0;
}

// The direction of that heading without trigonometry: the turns blend two axes.
Point directionOf(int blockIndex) {
    const double heading = headingOf(blockIndex);
    double x;
    double y;
    // Within a turn the blend only approximates the heading: at 22.5 degrees f is 0.25, and the
    // vector (0.75, 0.25) points at about 18.4 degrees. The two agree at the ends and in the
    // middle of each turn.
    if (heading <= 90.0) {
        const double f = heading / 90.0;
        x = 1.0 - f;
        y = f;
    } else {
        const double f = (heading - 90.0) / 90.0;
        x = -f;
        y = 1.0 - f;
    }
    // Brings the blend back to length 1. Without it the player would slow down in the turns, to
    // about 212 units a second at the middle, where (0.5, 0.5) is only 0.707 long. The length
    // cannot be zero, as x and y are never both 0.
    const double length = std::sqrt(x * x + y * y);
    return Point{x / length, y / length, 0.0};
}

// Used for both the lift and the player on it, so the two rise together: 0 up to block 290, 32 at
// block 326, and 64 from block 362 on.
double liftHeight(int blockIndex) { return 64.0 * clamp01((blockIndex - LiftStart) / static_cast<double>(LiftBlocks)); }

// Where the player stands in each block, found by walking the path from the start.
std::vector<Point> playerPath() {
    std::vector<Point> path(LastBlock + 1);
    Point position{-600.0, -400.0, 24.0};
    for (int j = 0; j <= LastBlock; ++j) {
        // The first step is taken in block 37 and the last in block 648, each 300 / 72, or about
        // 4.17 units long. playerState() and entityUpdates() repeat this condition to decide on
        // velocity and running frames, so the three must change together.
        if (j > StartMoving && j <= IntermissionBlock) {
            const Point direction = directionOf(j);
            position.x += direction.x * RunSpeed / BlocksPerSecond;
            position.y += direction.y * RunSpeed / BlocksPerSecond;
        }
        // The height is set afresh in each block, not added up, so it goes from 24 to exactly 88.
        // That is also the height at which the monsters beyond the lift stand.
        position.z = 24.0 + liftHeight(j);
        path[j] = position;
    }
    return path;
}

// Only the fields that differ from the baseline travel, as a server sends them.
EntityUpdate updateAgainst(uint16_t entity, const EntityState& now, const EntityState& base) {
    // A field that equals the baseline is left unassigned. As the values are already rounded, a
    // difference smaller than one step of the message's units does not count as a change. The base
    // passed in has to match the baseline sent at sign-on, or the reader would fill the gaps with
    // other values.
    EntityUpdate update{.entity = entity};
    if (now.modelindex != base.modelindex) update.modelindex = now.modelindex;
    if (now.frame != base.frame) update.frame = now.frame;
    if (now.colormap != base.colormap) update.colormap = now.colormap;
    if (now.skin != base.skin) update.skin = now.skin;
    if (now.effects != base.effects) update.effects = now.effects;
    if (now.origin.x != base.origin.x) update.origin_x = now.origin.x;
    if (now.angles.x != base.angles.x) update.angles_1 = now.angles.x;
    if (now.origin.y != base.origin.y) update.origin_y = now.origin.y;
    if (now.angles.y != base.angles.y) update.angles_2 = now.angles.y;
    if (now.origin.z != base.origin.z) update.origin_z = now.origin.z;
    if (now.angles.z != base.angles.z) update.angles_3 = now.angles.z;
    return update;
}

Baseline baselineOf(const EntityState& state) {
    return Baseline{state.modelindex, state.frame, state.colormap, state.skin, state.origin, state.angles};
}

bool isShot(int blockIndex) {
    for (int shot : ShotBlocks) {
        if (shot == blockIndex) return true;
    }
    return false;
}

int blocksSinceShot(int blockIndex) {
    // The value for blocks before the first shot; it only has to exceed the windows the callers
    // test, 6 and 12 blocks. Later shots are skipped, so at block 175 the shots at 150 and 170
    // count and the result is 5.
    int since = 1000;
    for (int shot : ShotBlocks) {
        if (shot <= blockIndex && blockIndex - shot < since) since = blockIndex - shot;
    }
    return since;
}

// A death animation of nine frames, one every four blocks, then the corpse.
uint8_t deathFrame(int blockIndex, int diesAt, uint8_t firstFrame) {
    // Callers must not ask before the death block. For guard A, who dies at 200 with first frame
    // 40, block 210 gives step 2 and frame 42; from block 232 on the step is held at 8 and the
    // frame stays 48.
    const int step = (blockIndex - diesAt) / 4;
    return static_cast<uint8_t>(firstFrame + (step < 8 ? step : 8));
}

// Eight frames of eight blocks each, repeating every 64 blocks: block 100 gives 12 % 8, frame 4.
uint8_t idleFrame(int blockIndex) { return static_cast<uint8_t>((blockIndex / 8) % 8); }

const std::vector<std::string> ModelNames = {
    "maps/s1m1.bsp",    "*1",               "*2",
    "*3",               "progs/player.mdl", "progs/v_shot.mdl",
    "progs/v_axe.mdl",  "progs/guard.mdl",  "progs/hound.mdl",
    "progs/flame.mdl",  "progs/armor.mdl",  "progs/gib1.mdl",
    "progs/power.mdl",
};

const std::vector<std::string> SoundNames = {
    "weapons/shot.wav", "misc/talk.wav",    "player/pain.wav",  "guard/pain.wav",
    "guard/death.wav",  "hound/bite.wav",   "ambience/fire.wav", "doors/open.wav",
    "items/armor.wav",  "misc/secret.wav",  "items/power.wav",  "misc/teleport.wav",
};

// signOnBlocks() goes through these twice, once for the flame models and once for their sounds, so
// each flame burns and is heard at the same point.
const Point FlameSpots[] = {{-640.0, -300.0, 64.0}, {200.0, -300.0, 64.0}};

// The fixed facts of the level, built once and then only read. The entity states are both the
// source of the sign-on baselines and the starting point that entityUpdates() copies and alters
// for each block.
struct World {
    std::vector<Point> path;
    EntityState guardA;
    EntityState guardB;
    EntityState hound;
    EntityState armor;
    EntityState powerUp;
    EntityState guardC;
    Point houndStart;
    Point gibStart;
};

World makeWorld() {
    World world;
    // Has to come first: the armour and the power-up are placed at points of this path, where the
    // player is in the very block that picks them up.
    world.path = playerPath();
    world.guardA = EntityState{.modelindex = ModelGuard, .origin = rawPoint({300.0, -460.0, 24.0}),
                               .angles = {0, rawAngle(180.0), 0}};
    world.guardB = EntityState{.modelindex = ModelGuard, .origin = rawPoint({420.0, 200.0, 88.0}),
                               .angles = {0, rawAngle(270.0), 0}};
    world.houndStart = Point{460.0, 820.0, 88.0};
    world.hound = EntityState{.modelindex = ModelHound, .origin = rawPoint(world.houndStart),
                              .angles = {0, rawAngle(270.0), 0}};
    world.armor = EntityState{.modelindex = ModelArmor, .origin = rawPoint(world.path[ArmorTaken])};
    world.powerUp = EntityState{.modelindex = ModelPowerUp, .effects = 8, .origin = rawPoint(world.path[PowerUpTaken])};
    world.guardC = EntityState{.modelindex = ModelGuard, .skin = 1, .origin = rawPoint({60.0, 980.0, 88.0}),
                               .angles = {0, rawAngle(0.0), 0}};
    return world;
}

// Where the hound runs: from its post to the player, whom it reaches when it bites.
Point houndPosition(const World& world, int blockIndex) {
    const Point target = world.path[HoundBites];
    // Runs from 0 at block 380 to 1 at block 420, so at block 400 the hound is halfway. After the
    // bite it stays at 1, which keeps the hound, its corpse and the start of the gib in one place.
    const double f = clamp01((blockIndex - HoundStarts) / static_cast<double>(HoundBites - HoundStarts));
    const Point from = world.houndStart;
    // The run ends 40 units from the player on both axes, so the hound stops beside the player and
    // not inside. The height is that of its post throughout.
    return Point{from.x + (target.x + 40.0 - from.x) * f, from.y + (target.y + 40.0 - from.y) * f, from.z};
}

// The sign-on: level data, baselines and static things, then the player's first state.
std::vector<Block> signOnBlocks(const World& world) {
    // Three blocks result, each closed by the next sign-on number. The serverinfo stands in the
    // first because the model and sound numbers of everything after it refer to its lists.
    std::vector<Block> blocks;
    blocks.push_back(block({
        print("\x02\nVERSION 1.00 sample server\n"),
        serverinfo(15, 1, 0, "The Sample Hall", ModelNames, SoundNames),
        cdtrack(2, 2),
        setview(EntityPlayer),
        signonnum(1),
    }));

    std::vector<Bytes> statics;
    for (Point spot : FlameSpots) statics.push_back(spawnstatic({.modelindex = ModelFlame, .origin = rawPoint(spot)}));
    statics.push_back(spawnbaseline(0, {.modelindex = ModelWorld}));
    // The baselines of the player, the door and the lift are written out again as comparison
    // states in entityUpdates(); a change here must be made there too. None has an origin, so the
    // player's position differs from the baseline and is sent in the updates.
    statics.push_back(spawnbaseline(EntityPlayer, {.modelindex = ModelPlayer, .colormap = 1}));
    statics.push_back(spawnbaseline(EntityDoor, {.modelindex = ModelDoor}));
    statics.push_back(spawnbaseline(EntityLift, {.modelindex = ModelLift}));
    statics.push_back(spawnbaseline(EntitySecretWall, {.modelindex = ModelSecretWall}));
    statics.push_back(spawnbaseline(EntityGuardA, baselineOf(world.guardA)));
    statics.push_back(spawnbaseline(EntityGuardB, baselineOf(world.guardB)));
    statics.push_back(spawnbaseline(EntityHound, baselineOf(world.hound)));
    statics.push_back(spawnbaseline(EntityArmor, baselineOf(world.armor)));
    statics.push_back(spawnbaseline(EntityPowerUp, baselineOf(world.powerUp)));
    for (Point spot : FlameSpots) statics.push_back(spawnstaticsound(rawPoint(spot), SoundFire, 255, 192));
    statics.push_back(signonnum(2));
    blocks.push_back(block(statics));

    // The third block is block 0 of the level: it carries the first time, 1.4, and the first point
    // of the path. The loop in sampleDemo() therefore goes on from block 1.
    const Point start = world.path[0];
    blocks.push_back(block({
        time(timeOf(0)),
        updatename(0, "player"),
        updatefrags(0, 0),
        updatecolors(0, 0x4D),
        lightstyle(0, "m"),
        lightstyle(1, "mmnnmmoo"),
        lightstyle(2, "abcdefghijklmnopqrstuvwxyz"),
        lightstyle(3, "mmmaaammmaaa"),
        lightstyle(4, ""),
        lightstyle(5, ""),
        updatestat(11, 1),  // secrets in the level
        updatestat(12, 3),  // monsters in the level
        updatestat(13, 0),
        updatestat(14, 0),
        setangle(0, rawAngle(0.0), 0),
        clientdata({.flags = 0x0600 | CdWeaponModel, .weaponmodel = ModelShotgunView}),
        updateentity({.entity = EntityPlayer,
                      .origin_x = rawCoord(start.x),
                      .origin_y = rawCoord(start.y),
                      .origin_z = rawCoord(start.z)}),
        signonnum(3),
    }));
    return blocks;
}

// The player's state through the level.
struct Player {
    int16_t health = 100;
    uint8_t armor = 0;
    uint8_t shells = 25;
    int32_t items = ItemShotgun | ItemShells | ItemAxe;
};

std::vector<Bytes> playerState(const World& world, int j, Player& player) {
    std::vector<Bytes> messages;
    // The changes of this block are applied before the client data is built, so the block of a hit
    // already shows the lower health. Because they add up, the method must be called once for each
    // block in rising order. Seven shots take the shells from 25 to 18.
    if (isShot(j)) player.shells = static_cast<uint8_t>(player.shells - 1);
    if (j == GuardBHits) player.health = static_cast<int16_t>(player.health - 8);
    if (j == HoundBites) {
        player.health = static_cast<int16_t>(player.health - 6);
        player.armor = static_cast<uint8_t>(player.armor - 4);
    }
    if (j == ArmorTaken) {
        player.armor = 100;
        player.items |= ItemArmor1;
    }
    if (j == PowerUpTaken) player.items |= ItemPowerUp4;

    // The two numbers are the armour and the health lost, and repeat the subtractions above: 8
    // health here, 4 armour and 6 health for the bite. Both places must be changed together to
    // keep the totals at 92, then 86 health and 96 armour.
    if (j == GuardBHits) messages.push_back(damage(0, 8, world.guardB.origin));
    if (j == HoundBites) messages.push_back(damage(4, 6, rawPoint(houndPosition(world, j))));

    const bool moving = j > StartMoving && j <= IntermissionBlock;
    const Point direction = directionOf(j);
    ClientData data{.flags = 0x0600 | CdWeaponModel,
                    .items = player.items,
                    .weaponmodel = ModelShotgunView,
                    .health = player.health,
                    .currentammo = player.shells,
                    .ammo_shells = player.shells};
    if (moving) {
        data.flags |= CdVelX | CdVelY;
        // Velocities are in sixteenths: 300 / 16 = 18.75 is sent as 19 on a straight stretch, and
        // about 13 on each axis in the middle of a turn. Each value is set together with its flag,
        // which announces the field in the message.
        data.vel_x = static_cast<int8_t>(std::lround(direction.x * RunSpeed / 16.0));
        data.vel_y = static_cast<int8_t>(std::lround(direction.y * RunSpeed / 16.0));
    }
    // These are just the blocks in which liftHeight() is greater than in the block before: the
    // first rise is in block 291, the last in block 362.
    if (j > LiftStart && j <= LiftStart + LiftBlocks) {
        data.flags |= CdVelZ;
        data.vel_z = 4;  // 64 units a second, in sixteenths
    }
    const int sinceShot = blocksSinceShot(j);
    // Six firing frames, one a block: a shot at 150 shows frame 1 there and frame 6 in block 155,
    // then the field is left out again. Shots are at least 10 blocks apart, so no animation is cut
    // short.
    if (sinceShot < 6) {
        data.flags |= CdWeaponFrame;
        data.weaponframe = static_cast<uint8_t>(sinceShot + 1);
    }
    if (player.armor > 0) {
        data.flags |= CdArmorValue;
        data.armorvalue = player.armor;
    }
    if ((j >= GuardBHits && j < GuardBHits + 4) || (j >= HoundBites && j < HoundBites + 4)) {
        data.flags |= CdAngles1;
        data.angles_1 = -2;  // the view kicks back when hit
    }
    if (j >= SecretFound && j < SecretFound + 36) {
        data.flags |= CdPunchAngleX;
        data.punchangle_x = 10;
    }
    messages.push_back(clientdata(data));
    return messages;
}

// The camera looks down a little around each shot.
double pitchOf(int blockIndex) {
    const int since = blocksSinceShot(blockIndex);
    // Falls from 6 degrees at the shot by half a degree a block and reaches 0 after 12 blocks. The
    // shot at 440 comes while the one at 430 is still fading, so the pitch jumps from 1.5 back to
    // 6.
    return since < 12 ? 6.0 - since * 0.5 : 0.0;
}

// Each update is measured against the baseline and not against the previous block, so a block
// describes its entities without the ones before it. Entities are written in rising number order,
// and one that is left out is no longer shown.
std::vector<Bytes> entityUpdates(const World& world, int j) {
    std::vector<Bytes> messages;
    // The comparison state for entities without a baseline. Against it the model number and the
    // position count as changes and are sent in each update.
    const EntityState zero;
    const Point position = world.path[j];
    const bool moving = j > StartMoving && j <= IntermissionBlock;

    // The body tilts by a third of the camera's pitch in the other direction: 6 degrees at a shot
    // become -2, which is one step of rawAngle().
    EntityState player{.modelindex = ModelPlayer,
                       .colormap = 1,
                       .origin = rawPoint(position),
                       .angles = {rawAngle(-pitchOf(j) / 3.0), rawAngle(headingOf(j)), 0}};
    // Six running frames of six blocks each, numbered 1 to 6. While the player stands still the
    // frame stays 0, as in the baseline, and is not sent.
    if (moving) player.frame = static_cast<uint8_t>(1 + (j / 6) % 6);
    if (j >= PowerUpTaken && j <= IntermissionBlock) player.effects = 8;
    // The view is bound to this entity at sign-on, so moving it places the intermission view.
    // Block 648 still has the last point of the path; the jump comes one block later.
    if (j > IntermissionBlock) player.origin = rawPoint({-100.0, 1200.0, 160.0});
    messages.push_back(updateentity(updateAgainst(EntityPlayer, player,
                                                  EntityState{.modelindex = ModelPlayer, .colormap = 1})));

    EntityState door{.modelindex = ModelDoor};
    // The door rises 96 units in one second: 0 at block 560, 48 at block 596, and fully up from
    // block 632 on.
    door.origin.z = rawCoord(96.0 * clamp01((j - DoorOpens) / 72.0));
    messages.push_back(updateentity(updateAgainst(EntityDoor, door, EntityState{.modelindex = ModelDoor})));
    EntityState lift{.modelindex = ModelLift};
    lift.origin.z = rawCoord(liftHeight(j));
    messages.push_back(updateentity(updateAgainst(EntityLift, lift, EntityState{.modelindex = ModelLift})));
    // An update without any changed field: the wall stays at its baseline, but it must still be
    // named in the block to be shown.
    messages.push_back(updateentity({.entity = EntitySecretWall}));

    EntityState guardA = world.guardA;
    guardA.frame = j >= GuardADies ? deathFrame(j, GuardADies, 40) : idleFrame(j);
    messages.push_back(updateentity(updateAgainst(EntityGuardA, guardA, world.guardA)));

    EntityState guardB = world.guardB;
    // Eight attack frames of three blocks each, 80 to 87, from block 248 to 271. The hit at block
    // 260 falls on the start of frame 84.
    guardB.frame = j >= GuardBHits - 12 && j < GuardBHits + 12 ? static_cast<uint8_t>(80 + (j - GuardBHits + 12) / 3)
                                                                : idleFrame(j);
    messages.push_back(updateentity(updateAgainst(EntityGuardB, guardB, world.guardB)));

    EntityState hound = world.hound;
    hound.origin = rawPoint(houndPosition(world, j));
    // Death is tested first, since a block after it also satisfies the test for running.
    if (j >= HoundDies) {
        hound.frame = deathFrame(j, HoundDies, 60);
    } else if (j >= HoundStarts) {
        hound.frame = static_cast<uint8_t>(20 + (j / 4) % 6);
        hound.angles.y = rawAngle(225.0);
    } else {
        hound.frame = idleFrame(j);
    }
    messages.push_back(updateentity(updateAgainst(EntityHound, hound, world.hound)));

    // Compared with itself, so no field is sent, only the entity's number. Once taken it is left
    // out altogether, which makes it disappear.
    if (j < ArmorTaken) messages.push_back(updateentity(updateAgainst(EntityArmor, world.armor, world.armor)));
    if (j < PowerUpTaken) {
        EntityState powerUp = world.powerUp;
        // Five degrees a block make one full turn a second; rawAngle() brings the growing angle
        // back into range.
        powerUp.angles.y = rawAngle(j * 5.0);  // it spins
        messages.push_back(updateentity(updateAgainst(EntityPowerUp, powerUp, world.powerUp)));
    }

    if (j >= GuardCArrives) {
        EntityState guardC = world.guardC;
        guardC.frame = j >= GuardCDies ? deathFrame(j, GuardCDies, 40) : idleFrame(j);
        if (j < GuardCArrives + 72) guardC.effects = 4;  // the teleport flash
        EntityUpdate update = updateAgainst(EntityGuardC, guardC, zero);
        // Only the first update of an entity that enters during play is marked as new; the flag is
        // set in block 480 alone.
        update.isNew = j == GuardCArrives;
        messages.push_back(updateentity(update));
    }

    if (j >= HoundDies && j < GibLands) {
        // A gib thrown up from the hound, falling back in a parabola and spinning.
        const double t = (j - HoundDies) / static_cast<double>(BlocksPerSecond);
        const Point from = houndPosition(world, HoundDies);
        EntityState gib{.modelindex = ModelGib,
                        .origin = rawPoint({from.x + 80.0 * t, from.y - 50.0 * t, from.z + 300.0 * t - 400.0 * t * t}),
                        .angles = {rawAngle(j * 12.0), rawAngle(j * 7.0), rawAngle(j * 3.0)}};
        // From block 505 the curve would go below the starting height; the gib is kept on the
        // floor instead and slides on until it is dropped from the updates at block 520.
        if (gib.origin.z < rawCoord(from.z)) gib.origin.z = rawCoord(from.z);
        EntityUpdate update = updateAgainst(EntityGib, gib, zero);
        update.isNew = j == HoundDies;
        messages.push_back(updateentity(update));
    }
    return messages;
}

// Reliable messages of the block: texts, counters, pickups.
std::vector<Bytes> events(int j) {
    std::vector<Bytes> messages;
    if (j == StartMoving) messages.push_back(centerprint("Welcome to the sample level"));
    if (j == 90) messages.push_back(print("player: let's go\n"));
    // Three kills in all, one message each. Guard B is never killed, which is why the closing text
    // counts three of four.
    if (j == GuardADies || j == HoundDies || j == GuardCDies) messages.push_back(killedmonster());
    if (j == ArmorTaken) {
        messages.push_back(print("Armour picked up\n"));
        messages.push_back(stufftext("bf\n"));
    }
    if (j == SecretFound) {
        messages.push_back(centerprint("A secret place!"));
        messages.push_back(foundsecret());
    }
    // Guard C was not among the three monsters announced at sign-on, so the total is raised when
    // he arrives.
    if (j == GuardCArrives) messages.push_back(updatestat(12, 4));
    if (j == PowerUpTaken) {
        messages.push_back(print("Power-up picked up\n"));
        messages.push_back(stufftext("bf\n"));
    }
    if (j == DoorOpens) messages.push_back(centerprint("The exit is open"));
    if (j == 620) messages.push_back(print("player: almost there\n"));
    return messages;
}

// Unreliable messages after the entities: sounds, particles, temporary entities.
std::vector<Bytes> effects(const World& world, int j) {
    std::vector<Bytes> messages;
    const Point position = world.path[j];
    if (j == StartMoving || j == DoorOpens) messages.push_back(sound(SoundTalk, EntityPlayer, 0, rawPoint(position)));
    if (isShot(j)) {
        Sound shot{.channel = 1, .entity = EntityPlayer, .soundnum = SoundShot, .origin = rawPoint(position)};
        // Four of the seven shots keep the defaults of Sound. The others set a volume, an
        // attenuation, and both, so the demo holds each combination.
        if (j == ShotBlocks[1]) shot.vol = 200;
        if (j == ShotBlocks[2]) shot.attenuation = 128;
        if (j == ShotBlocks[3]) {
            shot.vol = 255;
            shot.attenuation = 32;
        }
        messages.push_back(sound(shot));
        // The death blocks divide the shots among the three targets. The hound's position is
        // worked out for the shot's own block, so the impact lies where entityUpdates() puts it.
        Point target = j < GuardADies ? Point{300.0, -460.0, 40.0}
                                      : (j < HoundDies ? houndPosition(world, j) : Point{60.0, 980.0, 100.0});
        messages.push_back(particle(rawPoint(target), 0, 0, 16, 20, 73));
        messages.push_back(temp_entity(2, rawPoint({target.x + 16.0, target.y + 8.0, target.z})));
    }
    // Guard A cries out at the first two shots only; the third is followed ten blocks later by his
    // death sound.
    if (j == ShotBlocks[0] || j == ShotBlocks[1]) {
        messages.push_back(sound(SoundGuardPain, EntityGuardA, 2, world.guardA.origin));
    }
    if (j == GuardADies) messages.push_back(sound(SoundGuardDeath, EntityGuardA, 2, world.guardA.origin));
    if (j == GuardBHits) {
        messages.push_back(sound(SoundShot, EntityGuardB, 1, world.guardB.origin));
        messages.push_back(sound(SoundPlayerPain, EntityPlayer, 2, rawPoint(position)));
    }
    if (j == ArmorTaken) messages.push_back(sound(SoundArmor, EntityPlayer, 3, rawPoint(position)));
    if (j == SecretFound) messages.push_back(sound(SoundSecret, EntityPlayer, 0, rawPoint(position)));
    if (j == HoundBites) {
        messages.push_back(sound(SoundHoundBite, EntityHound, 2, rawPoint(houndPosition(world, j))));
        messages.push_back(sound(SoundPlayerPain, EntityPlayer, 2, rawPoint(position)));
    }
    if (j == GuardCArrives) {
        messages.push_back(temp_entity(11, world.guardC.origin));
        messages.push_back(sound(SoundTeleport, EntityGuardC, 0, world.guardC.origin));
    }
    if (j == PowerUpTaken) messages.push_back(sound(SoundPowerUp, EntityPlayer, 3, rawPoint(position)));
    if (j == DoorOpens) messages.push_back(sound(SoundDoor, EntityDoor, 1, rawPoint({0.0, 1100.0, 100.0})));
    if (j == GuardCDies) messages.push_back(sound(SoundGuardDeath, EntityGuardC, 2, world.guardC.origin));
    return messages;
}

}  // namespace

Bytes sampleDemo() {
    const World world = makeWorld();
    std::vector<Block> blocks = signOnBlocks(world);
    // One player for the whole loop, since playerState() carries health, armour and shells from
    // block to block.
    Player player;
    const std::array<float, 3> intermissionCamera = {10.0f, 135.0f, 0.0f};
    for (int j = 1; j <= LastBlock; ++j) {
        // The time leads each block, so all messages after it belong to that moment. Then come the
        // events, the client data, the entities and last the effects.
        std::vector<Bytes> messages{time(timeOf(j))};
        if (j == IntermissionBlock) {
            messages.push_back(intermission());
            messages.push_back(cdtrack(3, 3));
            // Fixed text, not counted: it has to agree with the kills and secrets in events() and
            // with the monster total raised there to 4.
            messages.push_back(centerprint("Level complete\n\nKills: 3/4  Secrets: 1/1"));
        }
        // The returned vector lives until the loop ends and nobody else holds it, so its messages
        // can be moved out instead of copied.
        for (Bytes& message : events(j)) messages.push_back(std::move(message));
        for (Bytes& message : playerState(world, j, player)) messages.push_back(std::move(message));
        for (Bytes& message : entityUpdates(world, j)) messages.push_back(std::move(message));
        if (j < IntermissionBlock) {
            for (Bytes& message : effects(world, j)) messages.push_back(std::move(message));
        }
        // The camera is stored with the block in degrees, apart from the messages. It follows the
        // player until block 648 and from then on stays fixed, also for the closing disconnect.
        std::array<float, 3> camera = intermissionCamera;
        if (j < IntermissionBlock) camera = {static_cast<float>(pitchOf(j)), static_cast<float>(headingOf(j)), 0.0f};
        blocks.push_back(block(messages, camera));
    }
    blocks.push_back(block({disconnect()}, intermissionCamera));
    return demoFile("2", blocks);
}

}  // namespace vistrim::test
