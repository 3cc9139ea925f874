#pragma once
// The virtual STM32U5 board: every peripheral model at its silicon address, the register and memory
// access path of the image, power-on (cold start) and system reset, and the attach points for chip
// models (I2C targets, U(S)ART line hooks, GPIO line watchers, extra peripherals).
#include "backup_model.h"
#include "clock_model.h"
#include "cortex_model.h"
#include "flash_model.h"
#include "gpio_model.h"
#include "i2c_model.h"
#include "misc_models.h"
#include "sai_model.h"
#include "usart_model.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sim {

struct BoardConfig {
    uint16_t flash_size_word = 2048; // KiB; 0 or 0xFFFF as an unprogrammed factory word
    std::array<uint8_t, 512> otp;    // all 0xFF: empty
    bool option_pa15_pupen = false;
    bool debugger_attached = false;
    std::vector<FlashModel::StuckBits> flash_stuck_bits; // flash words that do not program fully
    BoardConfig() { otp.fill(0xFF); }
};

// Ports by `TavoHalSerialId` order: USART1, USART2, USART3, UART4, UART5, USART6.
enum class SerialPort { Usart1 = 0, Usart2, Usart3, Uart4, Uart5, Usart6 };

class Board {
public:
    explicit Board(const BoardConfig& config = BoardConfig());
    ~Board();
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    static Board* current(); // the board the image runs on (the last one constructed and alive)

    // Power-on: the backup domain (RTC, backup registers, backup SRAM) is lost, everything resets.
    void cold_start();
    // System reset: every peripheral resets, the backup domain and the flash contents stay.
    void system_reset();
    // What the simulator does when the image asks for a reset (SYSRESETREQ, option-byte launch).
    // Defaults to sim::system_reset(), which stops the run with StopReason::Reset.
    std::function<void()> on_reset_request;
    enum class ResetCause { None, SystemResetRequest, OptionByteLaunch };
    // The cause of the last reset the image requested through the registers; None after
    // clear_reset_cause() (a reset without a register request, such as the jump into another image).
    ResetCause reset_cause() const { return reset_cause_; }
    void clear_reset_cause() { reset_cause_ = ResetCause::None; }

    FlashModel& flash() { return flash_; }
    RccModel& rcc() { return rcc_; }
    PwrModel& pwr() { return pwr_; }
    UsartModel& serial(SerialPort port) { return *usarts_[static_cast<size_t>(port)]; }
    GpioPortModel& gpio(char port) { return *gpio_[static_cast<size_t>(port - 'A')]; }
    ExtiModel& exti() { return exti_; }
    RtcModel& rtc() { return rtc_; }
    TampModel& tamp() { return tamp_; }
    BackupSramModel& backup_sram() { return bkpsram_; }
    RngModel& rng() { return rng_; }
    I2cModel& i2c1() { return i2c1_; }
    DmaModel& gpdma() { return gpdma_; }
    SpiModel& spi1() { return spi1_; }
    DwtModel& dwt() { return dwt_; }
    SysTickModel& systick() { return systick_; }
    MpuModel& mpu() { return mpu_; }
    ScbModel& scb() { return scb_; }
    DebugModel& debug() { return debug_; }
    RegisterFile& syscfg() { return syscfg_; }
    RegisterFile& dbgmcu() { return dbgmcu_; }
    Sai1Model& sai1() { return sai1_; }

    // The image at work, as opposed to idling on periodic ticks and timers: a write to the registers of
    // a serial port, the flash controller, SPI1 (back display) or SDMMC1 (storage card). Periodic
    // charger polls (I2C1) and the front display's refresh do not count.
    std::function<void()> on_activity;
    uint64_t last_activity_ns() const { return last_activity_ns_; }

    // Chip models and peripherals built elsewhere join the address map here (never overlapping).
    void map(uint32_t base, uint32_t size, Peripheral* peripheral);
    void unmap(Peripheral* peripheral);

    // The image's access path (Reg32 proxies and mmio helpers end here). Register reads cost virtual
    // time; a run of reads without a write is a poll and gets cheaper per read in wall time by costing
    // more virtual time, up to a cap, so busy-waits reach their event quickly.
    uint32_t access_read(uint32_t address, unsigned width, bool is_register);
    void access_write(uint32_t address, uint32_t value, unsigned width, bool is_register);

    static constexpr uint64_t kAccessNs = 25;
    static constexpr uint64_t kMaxPollNs = 4'000;

private:
    struct Mapping {
        uint32_t base, size;
        Peripheral* peripheral;
    };
    Peripheral* find(uint32_t address, uint32_t* offset);
    bool bus_clock_on(uint32_t address) const;
    void spend_access_time(bool read);

    PwrModel pwr_;
    RccModel rcc_{pwr_};
    FlashModel flash_;
    ExtiModel exti_;
    std::vector<std::unique_ptr<GpioPortModel>> gpio_;
    std::vector<std::unique_ptr<UsartModel>> usarts_;
    RtcModel rtc_{pwr_, rcc_};
    TampModel tamp_{pwr_};
    BackupSramModel bkpsram_{pwr_};
    RngModel rng_;
    I2cModel i2c1_;
    DmaModel gpdma_{16, "GPDMA1"};
    DmaModel lpdma_{4, "LPDMA1"};
    SpiModel spi1_;
    IcacheModel icache_;
    DwtModel dwt_;
    SysTickModel systick_;
    NvicModel nvic_;
    ScbModel scb_;
    MpuModel mpu_;
    DebugModel debug_;
    RegisterFile syscfg_{0x100};
    RegisterFile dbgmcu_{0x40};
    Sai1Model sai1_{gpdma_, rcc_};
    RegisterFile ucpd1_{0x400};
    std::vector<Mapping> map_;
    uint32_t poll_reads_ = 0;
    uint64_t last_activity_ns_ = 0;
    ResetCause reset_cause_ = ResetCause::None;
    Board* previous_ = nullptr;
};

} // namespace sim
