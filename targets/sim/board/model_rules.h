#pragma once
// The one path by which a model reports a use of the chip that the chip would not honour: the rule
// broken, the register and the value written. The run ends as a simulator error (velmora-sim exit 3),
// so a driver and its model cannot share a misunderstanding unnoticed. Each model keeps its rules in
// one table (listed in its folder's README) and cites a rule by its entry there.
#include <cstdint>
#include <cstdio>
#include <string>

namespace sim {

struct ModelRule {
    const char* id;   // e.g. "TIM8-1": the model and the rule's number in its README table
    const char* text; // the chip's rule, as the README states it
};

// Exit code of a run stopped by a broken rule (what velmora-sim reports as a simulator error).
constexpr int kRuleBrokenExitCode = 3;

// The register's name, held off the heap: a broken rule halts the virtual core and the caller's frame
// never returns, so a heap string built there for the name would never be freed.
class RegisterName {
public:
    RegisterName(const char* name) : RegisterName(name, "") {}
    RegisterName(const std::string& prefix, const char* suffix) : RegisterName(prefix.c_str(), suffix) {}
    RegisterName(const char* prefix, const char* suffix) { std::snprintf(text_, sizeof(text_), "%s%s", prefix, suffix); }
    const char* c_str() const { return text_; }

private:
    char text_[64];
};

// Prints "velmora-sim: rule ID broken: REGISTER = 0xVALUE: TEXT" and halts the virtual core.
[[noreturn]] void rule_broken(const ModelRule& rule, const RegisterName& reg, uint32_t value);

// The last rule broken in this process ("" when none): for tests that expect a rule to stop a run.
const std::string& last_broken_rule();
void clear_broken_rule();

} // namespace sim
