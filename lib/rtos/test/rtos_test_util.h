#pragma once
// Helpers of the kernel tests: tasks whose bodies are lambdas, with their static storage.
#include "FreeRTOS.h"
#include "task.h"

#include "rtos_test_port.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

constexpr uint64_t kNsPerTick = 1'000'000;

class TestTasks {
public:
    // Creates a static task running `body`; the task deletes itself when `body` returns.
    TaskHandle_t add(const char* name, UBaseType_t priority, std::function<void()> body) {
        Slot& slot = slots_.emplace_back();
        slot.body = std::move(body);
        slot.handle = xTaskCreateStatic(&TestTasks::entry, name, kStackWords, &slot, priority, slot.stack, &slot.tcb);
        return slot.handle;
    }

private:
    static constexpr uint32_t kStackWords = 256;
    struct Slot {
        StaticTask_t tcb;
        StackType_t stack[kStackWords];
        std::function<void()> body;
        TaskHandle_t handle;
    };
    static void entry(void* arg) {
        static_cast<Slot*>(arg)->body();
        vTaskDelete(nullptr);
    }
    std::deque<Slot> slots_;
};

inline std::string current_task_name() { return pcTaskGetName(nullptr); }
