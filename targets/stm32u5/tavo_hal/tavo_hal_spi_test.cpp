// The SPI bus of the back display on the virtual board's SPI1, shared by threads on the kernel.
#include "tavo_hal_spi.h"
#include "tavo_hal_resources.h"

#include "board_fixture.h"
#include "kernel_fixture.h"
#include "tavo/core/check.h"
#include "tavo/core/kernel.h"
#include "tavo/core/thread.h"

#include <string>

namespace {

// What goes out on the wire, with '[' when chip select (PA6) falls and ']' when it rises.
class SpiWire {
public:
    explicit SpiWire(sim::Board& board) {
        board.spi1().on_tx = [this](uint8_t byte) { text += char(byte); };
        board.gpio('A').watch(6, [this](sim::PinDrive drive) {
            bool low = drive == sim::PinDrive::Low;
            if(low != selected_) text += low ? '[' : ']';
            selected_ = low;
        });
    }
    std::string text;

private:
    bool selected_ = false;
};

class SpiTest : public sim::BoardFixture {};

struct Sender {
    const char* bytes;
    uint32_t hold_ms; // keeps the bus this long between its two halves
};

int32_t send_twice(void* context) {
    auto* s = static_cast<Sender*>(context);
    tavo_hal_spi_acquire(&tavo_hal_spi_bus_handle_back_display);
    tavo_check(tavo_hal_spi_bus_tx(&tavo_hal_spi_bus_handle_back_display, reinterpret_cast<const uint8_t*>(s->bytes), 2, 10));
    tavo_delay_ms(s->hold_ms);
    tavo_check(tavo_hal_spi_bus_tx(&tavo_hal_spi_bus_handle_back_display, reinterpret_cast<const uint8_t*>(s->bytes) + 2, 2, 10));
    tavo_hal_spi_release(&tavo_hal_spi_bus_handle_back_display);
    return 0;
}

TEST_F(SpiTest, SecondUserWaitsForTheBusAndEachTransferIsFramedByChipSelect) {
    SpiWire wire(board());
    uint32_t cfg2 = 0;
    CoreRun run = core_run([&] {
        tavo_hal_resources_init_early(); // the pins clocked, as at start-up
        tavo_hal_spi_init_early();
        Sender a{"AAaa", 5}, b{"BBbb", 0};
        TavoThread* first = tavo_thread_alloc_ex("A", 2048, send_twice, &a);
        TavoThread* second = tavo_thread_alloc_ex("B", 2048, send_twice, &b);
        tavo_thread_start(first);
        tavo_delay_ms(1); // A holds the bus now
        tavo_thread_start(second);
        tavo_thread_join(first);
        tavo_thread_join(second);
        tavo_thread_free(first);
        tavo_thread_free(second);
        cfg2 = board().spi1().reg(0x0C);
    });
    ASSERT_EQ(run.result.reason, sim::StopReason::Returned) << run.log;
    EXPECT_EQ(wire.text, "[AAaa][BBbb]");
    EXPECT_EQ(cfg2 & (SPI_CFG2_MASTER | SPI_CFG2_CPOL | SPI_CFG2_CPHA | SPI_CFG2_SSM | SPI_CFG2_LSBFRST),
              SPI_CFG2_MASTER | SPI_CFG2_CPOL | SPI_CFG2_CPHA | SPI_CFG2_SSM);
    EXPECT_EQ((cfg2 >> SPI_CFG2_COMM_Pos) & 3u, 1u); // transmit only
    EXPECT_FALSE(board().spi1().reg(0x00) & SPI_CR1_SPE); // released: controller off
}

TEST_F(SpiTest, TransmitWithoutHoldingTheBusCrashes) {
    EXPECT_EXIT(core_run_and_exit([] {
                    tavo_hal_resources_init_early(); // the pins clocked, as at start-up
                    tavo_hal_spi_init_early();
                    uint8_t byte = 0;
                    tavo_hal_spi_bus_tx(&tavo_hal_spi_bus_handle_back_display, &byte, 1, 10);
                }),
                testing::ExitedWithCode(2), "tavo_check failed");
}

} // namespace
