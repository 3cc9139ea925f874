#pragma once
// Test fixture: a fresh virtual core and board per test; `on_board` runs image code as the core's
// reset context and returns how the run ended.
#include "../core/sim_core.h"
#include "board.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace sim {

class BoardFixture : public ::testing::Test {
protected:
    void SetUp() override {
        sim::reset();
        board_ = std::make_unique<Board>(config_);
    }
    void TearDown() override {
        sim::reset();
        board_.reset();
    }
    // Rebuilds the board with another configuration (before any run).
    void rebuild(const BoardConfig& config) {
        config_ = config;
        board_.reset();
        board_ = std::make_unique<Board>(config_);
    }
    RunResult on_board(std::function<void()> body) {
        RunResult result = sim::run(std::move(body));
        sim::reset_core();
        return result;
    }
    // For crash paths: runs `body` and ends the process with the run's exit code, so that a death
    // test sees the halt whether the crash routine halts the virtual core or ends the process.
    void on_board_then_exit(std::function<void()> body) {
        RunResult result = sim::run(std::move(body));
        std::fflush(nullptr);
        std::_Exit(result.reason == StopReason::Halted ? result.exit_code : 100 + int(result.reason));
    }
    Board& board() { return *board_; }

    BoardConfig config_;
    std::unique_ptr<Board> board_;
};

} // namespace sim
