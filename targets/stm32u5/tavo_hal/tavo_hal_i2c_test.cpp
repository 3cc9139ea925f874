// The I2C layer on the virtual board's I2C1 controller, run on the kernel (the bus is guarded by a mutex).
#include "tavo_hal_clock.h"
#include "tavo_hal_i2c.h"
#include "tavo_hal_rtc.h"

#include "board_fixture.h"
#include "kernel_fixture.h"
#include "regs/memory_map.h"

#include <vector>

namespace {

// Records every CR2 value the driver programs, passing all accesses on to the real controller.
class Cr2Spy : public sim::Peripheral {
public:
    explicit Cr2Spy(sim::Peripheral& inner) : inner_(inner) {}
    uint32_t read(uint32_t offset, unsigned width) override { return inner_.read(offset, width); }
    void write(uint32_t offset, uint32_t value, unsigned width) override {
        if(offset == 0x04) cr2.push_back(value);
        inner_.write(offset, value, width);
    }
    std::vector<uint32_t> cr2;

private:
    sim::Peripheral& inner_;
};

class Sink : public sim::I2cTarget {
public:
    bool i2c_start(bool) override { return true; }
    bool i2c_write(uint8_t byte) override {
        received.push_back(byte);
        return true;
    }
    uint8_t i2c_read() override { return 0; }
    void i2c_stop() override { stops++; }
    std::vector<uint8_t> received;
    int stops = 0;
};

class I2cTest : public sim::BoardFixture {
protected:
    // The bus timing is set for the full-speed clock tree.
    static void start_bus() {
        tavo_hal_clock_init_early();
        tavo_hal_rtc_init_early(); // starts the 32 kHz crystal that the clock tree waits for
        tavo_hal_clock_init();
        tavo_hal_i2c_init_early();
        tavo_hal_i2c_acquire(&tavo_hal_i2c_handle_1);
    }
};

TEST_F(I2cTest, LongWriteGoesOutAs255And45ByteChunksWithReload) {
    Cr2Spy spy(board().i2c1());
    board().map(TAVO_I2C1_BASE, 0x400, &spy);
    Sink sink;
    board().i2c1().attach(0x6B, &sink);
    std::vector<uint8_t> data(300);
    for(size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i * 7);

    bool ok = false;
    CoreRun run = core_run([&] {
        start_bus();
        ok = tavo_hal_i2c_tx(&tavo_hal_i2c_handle_1, 0x6B << 1, data.data(), data.size(), 100);
        tavo_hal_i2c_release(&tavo_hal_i2c_handle_1);
    });

    ASSERT_EQ(run.result.reason, sim::StopReason::Returned) << run.log;
    EXPECT_TRUE(ok);
    EXPECT_EQ(sink.received, data);
    EXPECT_EQ(sink.stops, 1);
    std::vector<uint32_t> transfers;
    for(uint32_t v : spy.cr2) {
        if(v & I2C_CR2_NBYTES) transfers.push_back(v);
    }
    ASSERT_EQ(transfers.size(), 2u);
    EXPECT_EQ((transfers[0] & I2C_CR2_NBYTES) >> I2C_CR2_NBYTES_Pos, 255u);
    EXPECT_TRUE(transfers[0] & I2C_CR2_RELOAD);
    EXPECT_TRUE(transfers[0] & I2C_CR2_START);
    EXPECT_FALSE(transfers[0] & I2C_CR2_AUTOEND);
    EXPECT_EQ((transfers[1] & I2C_CR2_NBYTES) >> I2C_CR2_NBYTES_Pos, 45u);
    EXPECT_FALSE(transfers[1] & I2C_CR2_RELOAD);
    EXPECT_FALSE(transfers[1] & I2C_CR2_START);
    EXPECT_TRUE(transfers[1] & I2C_CR2_AUTOEND);
}

TEST_F(I2cTest, AbsentDeviceIsANackNotAHang) {
    bool ok = true;
    CoreRun run = core_run([&] {
        start_bus();
        uint8_t value = 0;
        ok = tavo_hal_i2c_read_reg_8(&tavo_hal_i2c_handle_1, 0x50 << 1, 0x00, &value, 50);
        tavo_hal_i2c_release(&tavo_hal_i2c_handle_1);
    });
    ASSERT_EQ(run.result.reason, sim::StopReason::Returned) << run.log;
    EXPECT_FALSE(ok);
    EXPECT_LT(sim::now_ns(), 50'000'000u); // the NACK ends it, not the time-out
}

} // namespace
