// The meeting point of the image's Reg32 proxies and mmio helpers with the board. A register block
// pointer handed to the image is host memory standing for the silicon page it names; every access is
// turned back into a silicon address and given to the current board.
#include "board.h"

#include "../core/sim_core.h"

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

namespace {

constexpr uintptr_t kPage = 0x1000;

struct PageTable {
    std::mutex mutex;
    std::map<uintptr_t, std::unique_ptr<uint8_t[]>> by_silicon; // never freed: the image may keep pointers
    std::map<uintptr_t, uintptr_t> by_host;                      // host page start -> silicon page
};

PageTable& pages() {
    static PageTable* table = new PageTable();
    return *table;
}

uintptr_t silicon_address(const void* reg) {
    uintptr_t host = reinterpret_cast<uintptr_t>(reg);
    PageTable& t = pages();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.by_host.upper_bound(host);
    if(it != t.by_host.begin()) {
        --it;
        if(host - it->first < kPage) return it->second + (host - it->first);
    }
    std::fprintf(stderr, "velmora-sim: register access outside any peripheral block\n");
    std::fflush(stderr);
    sim::halt(3);
}

sim::Board& board() {
    sim::Board* b = sim::Board::current();
    if(!b) {
        std::fprintf(stderr, "velmora-sim: register access without a board\n");
        std::fflush(stderr);
        sim::halt(3);
    }
    return *b;
}

} // namespace

extern "C" void* tavo_sim_periph_block(uintptr_t base) {
    PageTable& t = pages();
    std::lock_guard<std::mutex> lock(t.mutex);
    uintptr_t page = base & ~(kPage - 1);
    auto it = t.by_silicon.find(page);
    if(it == t.by_silicon.end()) {
        auto block = std::make_unique<uint8_t[]>(kPage);
        t.by_host[reinterpret_cast<uintptr_t>(block.get())] = page;
        it = t.by_silicon.emplace(page, std::move(block)).first;
    }
    return it->second.get() + (base - page);
}

extern "C" uint32_t tavo_sim_reg_read(const void* reg) {
    return board().access_read(uint32_t(silicon_address(reg)), 4, true);
}

extern "C" void tavo_sim_reg_write(void* reg, uint32_t value) {
    board().access_write(uint32_t(silicon_address(reg)), value, 4, true);
}

extern "C" void tavo_sim_reg_write8(void* reg, uint8_t value) {
    board().access_write(uint32_t(silicon_address(reg)), value, 1, true);
}

extern "C" uint32_t tavo_sim_mmio_read(uintptr_t address, unsigned width) {
    return board().access_read(uint32_t(address), width, false);
}

extern "C" void tavo_sim_mmio_write(uintptr_t address, uint32_t value, unsigned width) {
    board().access_write(uint32_t(address), value, width, false);
}
