/*
 * Builds the simulated board. It constructs the peripheral models, wires callbacks between them
 * and keeps an address map, sorted by base, from each range to the model that answers it. Every
 * access by the image costs virtual time and records activity for certain write targets. It then
 * finds the owning model by binary search, halts on an unmapped address, and drops the access if
 * the RCC bus clock is off. Cold start powers every mapped model off and then resets them all;
 * system reset only resets.
 */
#include "board.h"

#include "../core/sim_core.h"
#include "regs/memory_map.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace sim {

namespace {
// The most recently constructed board that is still alive. Each board keeps the one it replaced in
// previous_.
Board* g_current = nullptr;
// Indexed in the same order as kUsartName, kUsartBase and SerialPort.
constexpr int kUsartIrq[6] = {61, 62, 63, 64, 65, 126};
const char* const kUsartName[6] = {"USART1", "USART2", "USART3", "UART4", "UART5", "USART6"};
constexpr uint32_t kUsartBase[6] = {TAVO_USART1_BASE, TAVO_USART2_BASE, TAVO_USART3_BASE,
                                    TAVO_UART4_BASE,  TAVO_UART5_BASE,  TAVO_USART6_BASE};
constexpr uint32_t kSdmmc1Base = 0x420C8000U;

// [BUS-1] a peripheral's registers answer only while its bus clock is enabled in RCC: writes are
// ignored and reads return 0 otherwise (enable register offset in RCC and bit).
struct BusClock {
    uint32_t base, size, enr, bit;
};
// Offsets of the RCC enable registers that the entries below refer to.
constexpr uint32_t kAhb1 = 0x88, kAhb2_1 = 0x8C, kAhb2_2 = 0x90, kAhb3 = 0x94, kApb1_1 = 0x9C, kApb1_2 = 0xA0,
                   kApb2 = 0xA4, kApb3 = 0xA8;
// Searched in order, and the first range that holds the address decides. Addresses in no range are
// always clocked.
constexpr BusClock kBusClocks[] = {
    {TAVO_USART2_BASE, 0x400, kApb1_1, 17}, {TAVO_USART3_BASE, 0x400, kApb1_1, 18}, {TAVO_UART4_BASE, 0x400, kApb1_1, 19},
    {TAVO_UART5_BASE, 0x400, kApb1_1, 20},  {TAVO_USART6_BASE, 0x400, kApb1_1, 25}, {TAVO_USART1_BASE, 0x400, kApb2, 14},
    {TAVO_I2C1_BASE, 0x400, kApb1_1, 21},   {0x40000C00, 0x400, kApb1_1, 3},        // TIM5
    {0x40003800, 0x400, kApb1_1, 14},       // SPI2
    {TAVO_UCPD1_BASE, 0x400, kApb1_2, 23},  {TAVO_SPI1_BASE, 0x400, kApb2, 12},     {0x40013400, 0x400, kApb2, 13}, // TIM8
    {TAVO_SAI1_BASE, 0x400, kApb2, 21},     {TAVO_GPDMA1_BASE, 0x1000, kAhb1, 0},   {TAVO_BKPSRAM_BASE, TAVO_BKPSRAM_SIZE, kAhb1, 28},
    {TAVO_RNG_BASE, 0x400, kAhb2_1, 18},    {0x420C4000, 0x400, kAhb2_1, 21},       // OCTOSPIM
    {kSdmmc1Base, 0x400, kAhb2_1, 27},      {0x420D1400, 0x400, kAhb2_2, 4},        // OCTOSPI1
    {TAVO_SYSCFG_BASE, 0x400, kApb3, 1},    {TAVO_RTC_BASE, 0x800, kApb3, 21},      // RTC and TAMP
    {TAVO_PWR_BASE, 0x400, kAhb3, 2},       {TAVO_LPDMA1_BASE, 0x400, kAhb3, 0},
};

bool is_activity_register(uint32_t address) {
    // The unsigned subtraction wraps for an address below base, so one comparison covers both
    // ends.
    auto in = [address](uint32_t base, uint32_t size) { return address - base < size; };
    for(uint32_t base : kUsartBase) {
        if(in(base, 0x400)) return true;
    }
    return in(TAVO_FLASH_R_BASE, 0x400) || in(TAVO_SPI1_BASE, 0x400) || in(kSdmmc1Base, 0x400);
}
} // namespace

// I2C1, DWT and SysTick read SYSCLK through lambdas, so they follow later clock changes.
Board::Board(const BoardConfig& config)
    : flash_(config.flash_size_word), i2c1_([this] { return rcc_.sysclk_hz(); }),
      dwt_([this] { return rcc_.sysclk_hz(); }), systick_([this] { return rcc_.sysclk_hz(); }) {
    previous_ = g_current;
    g_current = this;
    flash_.otp() = config.otp;
    if(config.option_pa15_pupen) flash_.set_optr(flash_.optr() | (1u << 28));
    for(const FlashModel::StuckBits& stuck : config.flash_stuck_bits) flash_.add_stuck_bits(stuck);
    debug_.debugger_attached = config.debugger_attached;

    std::vector<int> gpdma_lines, lpdma_lines;
    for(int c = 0; c < 16; c++) gpdma_lines.push_back(c < 8 ? 29 + c : 72 + c);
    for(int c = 0; c < 4; c++) lpdma_lines.push_back(114 + c);
    gpdma_.set_irq_lines(gpdma_lines);
    lpdma_.set_irq_lines(lpdma_lines);
    for(unsigned p = 0; p < 10; p++) gpio_.push_back(std::make_unique<GpioPortModel>(p, exti_));
    for(unsigned u = 0; u < 6; u++)
        usarts_.push_back(std::make_unique<UsartModel>(kUsartName[u], kUsartIrq[u], [this] { return rcc_.sysclk_hz(); }));

    // DWT is rebased and SysTick restarted whenever SYSCLK changes, so their counts follow the new
    // frequency.
    rcc_.on_sysclk_change = [this] {
        dwt_.rebase();
        systick_.restart();
    };
    // A clock-security event on the 32 kHz crystal reports as internal tamper 3.
    rcc_.on_lse_security_event = [this] { tamp_.internal_tamper(3); };
    spi1_.kernel_hz = [this] { return rcc_.spi1_kernel_hz(); };
    // Whichever model holds UCPD1's registers answers whether it is on with its CC terminations
    // (CFGR1.UCPDEN, CR.CCENABLE).
    pwr_.ucpd_terminations_on = [this] {
        uint32_t offset = 0;
        Peripheral* ucpd = find(TAVO_UCPD1_BASE, &offset);
        // Returns false when nothing is mapped at UCPD1.
        return ucpd && (ucpd->read(0x00, 4) >> 31) != 0 && ((ucpd->read(0x0C, 4) >> 10) & 3u) != 0;
    };
    // A tamper erase clears the backup SRAM as well as the backup registers.
    tamp_.on_secrets_erased = [this] { bkpsram_.erase(); };
    rcc_.on_backup_domain_reset = [this] {
        rtc_.backup_reset();
        tamp_.backup_reset();
    };
    auto request_reset = [this](ResetCause cause) {
        // The cause is recorded before the handler runs, so the handler can read it. Without a
        // handler, sim::system_reset() stops the run.
        reset_cause_ = cause;
        if(on_reset_request) on_reset_request();
        else sim::system_reset();
    };
    scb_.on_system_reset_request = [request_reset] { request_reset(ResetCause::SystemResetRequest); };
    flash_.on_option_byte_launch = [request_reset] { request_reset(ResetCause::OptionByteLaunch); };

    // map drops any existing range that overlaps a new one, so these ranges must stay disjoint.
    map(TAVO_FLASH_BASE, flash_.size_bytes(), &flash_.memory());
    map(TAVO_OTP_BASE, 0x800, &flash_.info());
    map(TAVO_FLASH_R_BASE, 0x400, &flash_);
    map(TAVO_RCC_BASE, 0x400, &rcc_);
    map(TAVO_PWR_BASE, 0x400, &pwr_);
    map(TAVO_EXTI_BASE, 0x400, &exti_);
    for(unsigned p = 0; p < 10; p++) map(TAVO_GPIOA_BASE + p * TAVO_GPIO_PORT_STRIDE, 0x400, gpio_[p].get());
    for(unsigned u = 0; u < 6; u++) map(kUsartBase[u], 0x400, usarts_[u].get());
    map(TAVO_RTC_BASE, 0x400, &rtc_);
    map(TAVO_TAMP_BASE, 0x400, &tamp_);
    map(TAVO_BKPSRAM_BASE, TAVO_BKPSRAM_SIZE, &bkpsram_);
    map(TAVO_RNG_BASE, 0x400, &rng_);
    map(TAVO_I2C1_BASE, 0x400, &i2c1_);
    map(TAVO_GPDMA1_BASE, 0x1000, &gpdma_);
    map(TAVO_LPDMA1_BASE, 0x400, &lpdma_);
    map(TAVO_SPI1_BASE, 0x400, &spi1_);
    map(TAVO_ICACHE_BASE, 0x400, &icache_);
    map(TAVO_SYSCFG_BASE, 0x400, &syscfg_);
    map(TAVO_DBGMCU_BASE, 0x40, &dbgmcu_);
    map(TAVO_SAI1_BASE, 0x400, &sai1_);
    map(TAVO_UCPD1_BASE, 0x400, &ucpd1_);
    map(TAVO_DWT_BASE, 0x10, &dwt_);
    map(TAVO_SYSTICK_BASE, 0x10, &systick_);
    map(TAVO_NVIC_BASE, 0x600, &nvic_);
    map(TAVO_SCB_BASE, 0x90, &scb_);
    map(TAVO_MPU_BASE, 0x40, &mpu_);
    map(TAVO_DCB_BASE, 0x10, &debug_);
    // Runs last, because cold_start reaches the models only through map_.
    cold_start();
}

Board::~Board() {
    // Restores the previous board only if this one is still current. Destroying an older board
    // while a newer one lives leaves current() unchanged.
    if(g_current == this) g_current = previous_;
}

Board* Board::current() {
    return g_current;
}

void Board::map(uint32_t base, uint32_t size, Peripheral* peripheral) {
    // A later model for the same range replaces the placeholder that held it.
    map_.erase(std::remove_if(map_.begin(), map_.end(),
                              [&](const Mapping& m) { return m.base < base + size && base < m.base + m.size; }),
               map_.end());
    map_.push_back({base, size, peripheral});
    // Re-sorting by base lets find() binary-search the map.
    std::sort(map_.begin(), map_.end(), [](const Mapping& a, const Mapping& b) { return a.base < b.base; });
}

void Board::unmap(Peripheral* peripheral) {
    // Removes every range mapped to this model.
    map_.erase(std::remove_if(map_.begin(), map_.end(), [&](const Mapping& m) { return m.peripheral == peripheral; }),
               map_.end());
}

Peripheral* Board::find(uint32_t address, uint32_t* offset) {
    // Finds the first range whose base lies above the address; the one before it is the only
    // candidate. Example: with ranges 0x1000 (size 0x400) and 0x2000, address 0x1404 picks 0x1000,
    // but offset 0x404 is past its size, so the result is null. offset is written only on success.
    auto it = std::upper_bound(map_.begin(), map_.end(), address,
                               [](uint32_t a, const Mapping& m) { return a < m.base; });
    if(it == map_.begin()) return nullptr;
    --it;
    if(address - it->base >= it->size) return nullptr;
    *offset = address - it->base;
    return it->peripheral;
}

void Board::cold_start() {
    // Power-off clears backup state: RTC and TAMP reset their backup registers, and backup SRAM is
    // erased.
    for(auto& m : map_) m.peripheral->power_off();
    system_reset();
    // A cold start has the clock tree, controller and core in their reset states as well.
}

void Board::system_reset() {
    for(auto& m : map_) m.peripheral->reset();
    poll_reads_ = 0;
}

bool Board::bus_clock_on(uint32_t address) const {
    // GPIO ports sit one stride apart, and the port index is the AHB2 enable bit: GPIOC uses bit
    // 2.
    if(address - TAVO_GPIOA_BASE < 10 * TAVO_GPIO_PORT_STRIDE) {
        return rcc_.bus_enabled(kAhb2_1, (address - TAVO_GPIOA_BASE) / TAVO_GPIO_PORT_STRIDE);
    }
    for(const BusClock& clock : kBusClocks) {
        if(address - clock.base < clock.size) return rcc_.bus_enabled(clock.enr, clock.bit);
    }
    return true;
}

void Board::spend_access_time(bool read) {
    // A write resets the poll count. Each read raises it, up to 16, and costs 25 << (count/2) ns,
    // capped at 4,000. The 1st read costs 25, the 2nd 50, the 14th 3,200, and the 16th would cost
    // 6,400 but is capped at 4,000.
    uint64_t cost = kAccessNs;
    if(read) {
        if(poll_reads_ < 16) poll_reads_++;
        cost = std::min<uint64_t>(kAccessNs << (poll_reads_ / 2), kMaxPollNs);
    } else {
        poll_reads_ = 0;
    }
    consume_ns(cost);
}

uint32_t Board::access_read(uint32_t address, unsigned width, bool is_register) {
    // Non-register accesses cost no time here.
    if(is_register) spend_access_time(true);
    uint32_t offset = 0;
    Peripheral* p = find(address, &offset);
    // An unmapped address is reported on stderr and halts with code 3.
    if(!p) {
        std::fprintf(stderr, "velmora-sim: read of unmapped address 0x%08x\n", address);
        std::fflush(stderr);
        halt(3);
    }
    // The clock check comes after the lookup, so an unmapped address still halts with the clock
    // off. With the clock off, the model is not touched and its read side effects do not happen.
    if(!bus_clock_on(address)) return 0;
    return p->read(offset, width);
}

void Board::access_write(uint32_t address, uint32_t value, unsigned width, bool is_register) {
    if(is_register) spend_access_time(false);
    // Activity is recorded before the mapping and clock checks, so a write to an unclocked serial
    // port still counts.
    if(is_register && is_activity_register(address)) {
        last_activity_ns_ = now_ns();
        if(on_activity) on_activity();
    }
    uint32_t offset = 0;
    Peripheral* p = find(address, &offset);
    if(!p) {
        std::fprintf(stderr, "velmora-sim: write of unmapped address 0x%08x\n", address);
        std::fflush(stderr);
        halt(3);
    }
    // With the bus clock off, the write is dropped.
    if(!bus_clock_on(address)) return;
    p->write(offset, value, width);
}

} // namespace sim
