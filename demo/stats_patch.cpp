#include "demo/stats_patch.h"

#include "demo/pass_state.h"

namespace vistrim {

namespace {

struct WeaponModel {
    std::string_view name;
    int code;
};

constexpr WeaponModel WeaponModels[] = {
    {"progs/v_axe.mdl", 1},   {"progs/v_shot.mdl", 2},  {"progs/v_shot2.mdl", 3},   {"progs/v_nail.mdl", 4},
    {"progs/v_nail2.mdl", 5}, {"progs/v_rock.mdl", 6},  {"progs/v_rock2.mdl", 7},   {"progs/v_light.mdl", 8},
    {"progs/v_prox.mdl", 0},  {"progs/v_laserg.mdl", 9}, {"progs/v_hammer.mdl", 10},
};

}  // namespace

int weaponCodeOf(std::string_view modelName) {
    for (const WeaponModel& model : WeaponModels) {
        if (model.name == modelName) return model.code;
    }
    return -1;
}

// Not built yet: the reports come with their own change.
ClientStatus decodeClientStatus(const RunState&) { return {}; }
void statsPatchReport(const RunState&, TextOutput&, int) {}

}  // namespace vistrim
