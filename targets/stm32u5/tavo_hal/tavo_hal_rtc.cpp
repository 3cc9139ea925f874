#include "tavo_hal_rtc.h"

#include "tavo/core/cpu.h"
#include "regs/stm32u5.h"
#include "tavo/core/check.h"
#include "tavo/core/log.h"
#include "tavo_hal_bus.h"

#define TAG "TavoHalRtc"

namespace {

constexpr uint32_t kRsfPolls = 100000;

uint32_t bcd(uint32_t value) {
    return ((value / 10U) << 4) | (value % 10U);
}

uint32_t from_bcd(uint32_t value) {
    return ((value >> 4) & 0xFU) * 10U + (value & 0xFU);
}

void write_protection(bool on) {
    if(on) {
        RTC->WPR = RTC_WPR_LOCK;
    } else {
        RTC->WPR = RTC_WPR_KEY1;
        RTC->WPR = RTC_WPR_KEY2;
    }
}

void enter_init() {
    RTC->ICSR |= RTC_ICSR_INIT;
    while(!(RTC->ICSR & RTC_ICSR_INITF)) {
    }
}

// Until the calendar has been copied into the shadow registers again (RSF, two RTCCLK periods after
// the exit), TR and DR still read the time from before.
// Returns whether they did.
bool leave_init() {
    RTC->ICSR &= ~RTC_ICSR_INIT;
    // The 32 kHz crystal runs (its ready flag was awaited at start-up); the bound covers a crystal that
    // stopped since, which leaves the calendar stale rather than the caller stuck.
    for(uint32_t polls = 0; polls < kRsfPolls; polls++) {
        if(RTC->ICSR & RTC_ICSR_RSF) return true;
    }
    return false;
}

void report_sync(bool synced) {
    if(!synced) TAVO_LOG_E(TAG, "calendar did not resynchronise");
}

} // namespace

void tavo_hal_rtc_init_early(void) {
    tavo_hal_bus_enable(TavoHalBusPWR);
    if((RCC->BDCR & RCC_BDCR_RTCSEL) != RCC_BDCR_RTCSEL_LSE) {
        bool was_writable = PWR->DBPR & PWR_DBPR_DBP;
        PWR->DBPR |= PWR_DBPR_DBP;
        RCC->BDCR |= RCC_BDCR_BDRST;
        RCC->BDCR &= ~RCC_BDCR_BDRST;
        RCC->BDCR |= RCC_BDCR_LSEON | RCC_BDCR_LSESYSEN;
        while(!(RCC->BDCR & RCC_BDCR_LSERDY)) {
        }
        RCC->BDCR = (RCC->BDCR & ~RCC_BDCR_RTCSEL) | RCC_BDCR_RTCSEL_LSE;
        if(!was_writable) PWR->DBPR &= ~PWR_DBPR_DBP;
    }
    PWR->DBPR |= PWR_DBPR_DBP;
    RCC->BDCR |= RCC_BDCR_RTCEN;
    tavo_hal_bus_enable(TavoHalBusRTCAPB);
}

void tavo_hal_rtc_deinit_early(void) {
    tavo_hal_bus_disable(TavoHalBusRTCAPB);
}

void tavo_hal_rtc_init(void) {
    PWR->DBPR |= PWR_DBPR_DBP;
    write_protection(false);
    enter_init();
    RTC->PRER = (127U << RTC_PRER_PREDIV_A_Pos) | (255U << RTC_PRER_PREDIV_S_Pos);
    RTC->CR &= ~(RTC_CR_FMT | RTC_CR_ALRAE | RTC_CR_ALRBE | RTC_CR_ALRAIE | RTC_CR_ALRBIE);
    const bool synced = leave_init();
    write_protection(true);
    report_sync(synced);
    // No external tamper pins; the clock unit's internal tamper 3 (the 32 kHz crystal's security) stays.
    TAMP->CR1 &= TAMP_CR1_ITAMP3E;
    TAMP->CR2 = 0;
    TAMP->IER &= TAMP_IER_ITAMP3IE;
    if(TAMP->BKPR[0] != TAVO_HAL_RTC_MAGIC) {
        TAMP->BKPR[0] = TAVO_HAL_RTC_MAGIC;
        DateTime start = {0, 0, 0, 0, 1, 1, 2025, 3};
        tavo_hal_rtc_set_datetime(&start);
    }
    TAVO_LOG_I(TAG, "Init OK");
}

void tavo_hal_rtc_get_datetime(DateTime* datetime) {
    tavo_check(datetime);
    // Time first, then date: the shadow registers keep the pair consistent on silicon.
    uint32_t tr = RTC->TR;
    uint32_t dr = RTC->DR;
    datetime->hour = (uint8_t)from_bcd((tr >> 16) & 0x3FU);
    datetime->minute = (uint8_t)from_bcd((tr >> 8) & 0x7FU);
    datetime->second = (uint8_t)from_bcd(tr & 0x7FU);
    datetime->millis = 0;
    datetime->year = (uint16_t)(2000U + from_bcd((dr >> 16) & 0xFFU));
    datetime->month = (uint8_t)from_bcd((dr >> 8) & 0x1FU);
    datetime->day = (uint8_t)from_bcd(dr & 0x3FU);
    datetime->weekday = (uint8_t)((dr >> RTC_DR_WDU_Pos) & 0x7U);
}

void tavo_hal_rtc_set_datetime(const DateTime* datetime) {
    tavo_check(datetime);
    tavo_check(datetime->year >= 2000 && datetime->year <= 2099);
    tavo_check(datetime->month >= 1 && datetime->month <= 12 && datetime->day >= 1 && datetime->day <= 31);
    tavo_check(datetime->hour < 24 && datetime->minute < 60 && datetime->second < 60);
    tavo_check(datetime->weekday >= 1 && datetime->weekday <= 7);
    uint32_t irq = tavo_cpu_irq_save();
    write_protection(false);
    enter_init();
    RTC->TR = (bcd(datetime->hour) << 16) | (bcd(datetime->minute) << 8) | bcd(datetime->second);
    RTC->DR = (bcd(datetime->year - 2000U) << 16) | ((uint32_t)datetime->weekday << RTC_DR_WDU_Pos) |
              (bcd(datetime->month) << 8) | bcd(datetime->day);
    const bool synced = leave_init();
    write_protection(true);
    tavo_cpu_irq_restore(irq);
    report_sync(synced);
}

uint32_t tavo_hal_rtc_get_timestamp(void) {
    DateTime now;
    tavo_hal_rtc_get_datetime(&now);
    return (uint32_t)datetime_datetime_to_timestamp(&now);
}
