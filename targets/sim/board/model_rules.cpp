/*
 * Keeps the id of the last broken rule in a string that is never freed and so survives the halt,
 * prints the report and halts the virtual core; tests read and clear that id.
 */
#include "model_rules.h"

#include "../core/sim_core.h"

#include <cstdio>

namespace sim {

namespace {
std::string& last_rule() {
    static std::string* id = new std::string();
    return *id;
}
} // namespace

void rule_broken(const ModelRule& rule, const RegisterName& reg, uint32_t value) {
    last_rule() = rule.id;
    std::fflush(stdout);
    std::fprintf(stderr, "velmora-sim: rule %s broken: %s = 0x%08X: %s\n", rule.id, reg.c_str(), unsigned(value),
                 rule.text);
    std::fflush(stderr);
    halt(kRuleBrokenExitCode);
}

const std::string& last_broken_rule() {
    return last_rule();
}

void clear_broken_rule() {
    last_rule().clear();
}

} // namespace sim
