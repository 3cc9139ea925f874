/*
 * Checks the heap layer through the test image's malloc family, the per-thread balance query, the
 * fatal allocation and assertion paths, and the three fault decoders. Each test runs its body in
 * the Test thread through core_run. Death cases go through core_run_and_exit and must end with
 * exit code 2 and a crash report that matches the regex. The decode helper adds a log handler that
 * appends every emitted byte to a string for one decoder call, so the fault tests compare the full
 * coloured output byte for byte.
 */
#include "image_helpers.h"
#include "kernel_fixture.h"

#include "tavo/core/heap.h"
#include "tavo_hal_interrupt.h"
#include "tavo/core/log.h"
#include "tavo/core/memmgr.h"
#include "tavo/core/thread.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>

using ::testing::ExitedWithCode;

namespace {

TEST(Memmgr, HeapIsTheBoardsRegionAndTheMallocFamilyServesFromIt) {
    core_run([] {
        // The total is the board's heap region; the death tests below use the same 2097936.
        EXPECT_EQ(xPortGetTotalHeapSize(), 2097936u);
        size_t before = xPortGetFreeHeapSize();
        // A one-byte request takes 16 bytes off the free size, and tavo_heap_block_size reports
        // the same 16 for the pointer.
        char* p = static_cast<char*>(test_image_malloc(1));
        EXPECT_EQ(xPortGetFreeHeapSize(), before - 16);
        EXPECT_EQ(tavo_heap_block_size(p), 16u);

        memcpy(p, "x", 1);
        // strdup copies nine bytes, eight digits and the terminator, and realloc to 100 keeps
        // them; the loop from index 9 checks that the grown tail reads as zero.
        char* grown = static_cast<char*>(test_image_realloc(test_image_strdup("12345678"), 100));
        EXPECT_STREQ(grown, "12345678");
        for(int i = 9; i < 100; i++) ASSERT_EQ(grown[i], 0) << i;
        // Shrinking to 4 keeps the first four bytes but no terminator, so the comparison takes
        // exactly 4 characters.
        char* shrunk = static_cast<char*>(test_image_realloc(grown, 4));
        EXPECT_EQ(std::string(shrunk, 4), "1234");
        // A size of 0 releases the block and returns null, so shrunk is not used or freed again.
        EXPECT_EQ(test_image_realloc(shrunk, 0), nullptr);
        // 10 × 10 gives 100 bytes, and every one must read zero.
        unsigned char* zeroed = static_cast<unsigned char*>(test_image_calloc(10, 10));
        for(int i = 0; i < 100; i++) ASSERT_EQ(zeroed[i], 0);
        test_image_free(zeroed);
        test_image_free(p);
        // free(nullptr) is accepted, and the next check shows that every block came back.
        test_image_free(nullptr);
        EXPECT_EQ(xPortGetFreeHeapSize(), before);
        // A 100-byte block rounded to 16-byte steps costs 112, so the low-water mark sits at least
        // that far under the starting free size.
        EXPECT_LE(xPortGetMinimumEverFreeHeapSize(), before - 112);
    });
}

TEST(Memmgr, ThreadWithoutTracingHasNoBalance) {
    // With heap tracing off, the per-thread balance query returns all ones rather than 0.
    core_run([] { EXPECT_EQ(memmgr_heap_get_thread_memory(tavo_thread_get_current()), 0xFFFFFFFFu); });
}

TEST(MemmgrDeath, FatalRequests) {
    struct Case {
        std::function<void()> body;
        const char* message;
    };
    // A zero-size malloc is fatal and names the calling thread. Oversized requests report out of
    // memory, including exactly the heap's total and a calloc whose product 0x100010000 does not
    // fit in 32 bits. A double free trips the kernel assert, and abort and a failed assertion each
    // print their own text.
    Case cases[] = {
        {[] { test_image_malloc(0); }, "\\[Test\\] malloc\\(0\\)"},
        {[] { test_image_malloc(0x80000000u); }, "out of memory"},
        {[] { test_image_malloc(2097936); }, "out of memory"},
        {[] { test_image_calloc(0x10000, 0x10001); }, "out of memory"},
        {[] {
             void* p = test_image_malloc(8);
             test_image_free(p);
             test_image_free(p);
         },
         "FreeRTOS Assert"},
        {[] { test_image_abort(); }, "AbortHandler"},
        {[] { test_image_assert(41); }, "value == 42"},
    };
    // EXPECT_EXIT runs each case in a child process, so the loop goes on in the parent after every
    // crash.
    for(const Case& c : cases) {
        EXPECT_EXIT(core_run_and_exit(c.body), ExitedWithCode(2), c.message);
    }
}

TEST(MemmgrDeath, ReportCarriesTheHeapLines) {
    // The report ends with the stack watermark and three heap lines, CR LF and tab separated and
    // closed by CR LF LF; only the total is exact, and the other values just have to be numbers.
    EXPECT_EXIT(core_run_and_exit([] { test_image_malloc(0); }), ExitedWithCode(2),
                "stack watermark: [0-9]+\r\n\t     heap total: 2097936\r\n\t      heap free: [0-9]+\r\n\t heap "
                "watermark: [0-9]+\r\n\n");
}

// ---- fault decoders --------------------------------------------------------------------------

std::string decode(void (*print)(uint32_t, uint32_t), uint32_t cfsr, uint32_t address) {
    std::string out;
    // The lambda captures nothing, so it converts to the plain handler function; the handler's
    // context is out, and it receives each chunk the logger writes.
    TavoLogHandler h = {[](const uint8_t* d, size_t n, void* c) { static_cast<std::string*>(c)->append((const char*)d, n); },
                        &out};
    // The handler is added and removed inside the body, so only the decoder's output is captured
    // and not the fixture's start-up or shutdown logging.
    core_run([&] {
        tavo_log_add_handler(h);
        print(cfsr, address);
        tavo_log_remove_handler(h);
    });
    return out;
}

TEST(FaultDecoders, MemManageNamesTheNullDereferenceOrTheMpuFault) {
    // Address 0 adds a NULL pointer dereference line after the address line.
    EXPECT_EQ(decode(tavo_hal_fault_print_memmanage, 0x82, 0),
              "\r\n\x1b[0;31mMem fault:\r\n - data access violation\r\n -- at 0x0\r\n -- NULL pointer dereference\x1b[0m\r\n");
    // A nonzero address here is labelled as an MPU fault.
    EXPECT_EQ(decode(tavo_hal_fault_print_memmanage, 0xB9, 0x20100000),
              "\r\n\x1b[0;31mMem fault:\r\n - lazy stacking for exception entry\r\n - stacking for exception entry\r\n"
              " - unstacking for exception return\r\n - instruction access violation\r\n -- at 0x20100000\r\n"
              " -- MPU fault, possibly stack overflow\x1b[0m\r\n");
    // With 0x02 the address lines are left out although 0x1234 is passed, while 0x82 prints them,
    // so the 0x80 bit decides whether the address is shown.
    EXPECT_EQ(decode(tavo_hal_fault_print_memmanage, 0x02, 0x1234), "\r\n\x1b[0;31mMem fault:\r\n - data access violation\r\n\x1b[0m\r\n");
}

TEST(FaultDecoders, BusFaultCallsOnlyAddressZeroANullDereference) {
    EXPECT_EQ(decode(tavo_hal_fault_print_busfault, 0x8200, 0),
              "\r\n\x1b[0;31mBus fault:\r\n - precise data access\r\n -- at 0x0\r\n -- NULL pointer dereference\x1b[0m\r\n");
    // Address 0x40 is printed but not called a NULL dereference; that label is reserved for
    // exactly 0.
    EXPECT_EQ(decode(tavo_hal_fault_print_busfault, 0x8500, 0x40),
              "\r\n\x1b[0;31mBus fault:\r\n - imprecise data access\r\n - instruction\r\n -- at 0x40\r\n\x1b[0m\r\n");
}

TEST(FaultDecoders, UsageFaultListsEveryStatusBitInOrder) {
    // The usage-fault decoder takes only the status word, so a lambda adapts it to decode's
    // two-argument signature. 0x031F0000 has seven bits set, one per printed line. Unlike the
    // other two decoders, it ends with the colour reset and no trailing CR LF.
    std::string out = decode([](uint32_t cfsr, uint32_t) { tavo_hal_fault_print_usagefault(cfsr); }, 0x031F0000, 0);
    EXPECT_EQ(out, "\r\n\x1b[0;31mUsage fault\r\n - division by zero\r\n - unaligned access\r\n - stack overflow\r\n"
                   " - no coprocessor\r\n - invalid PC\r\n - invalid state\r\n - undefined instruction\r\n\x1b[0m");
}

} // namespace
