// The USB PD sink on UCPD1: the controller, its two GPDMA channels, the interrupt, the queue and the
// timers around the protocol engine (power_usb_pd_sink), which runs on the power service's thread.
#include "power_usb_pd.h"

#include "power.h"
#include "power_usb_pd_sink.h"

#include "tavo/core/check.h"
#include "tavo_hal_cortex.h"
#include "tavo_hal_interrupt.h"
#include "tavo/core/log.h"
#include "tavo/core/message_queue.h"
#include "tavo/core/mutex.h"
#include "tavo/core/record.h"
#include "tavo/core/semaphore.h"
#include "tavo/core/timer.h"

#include "regs/gpdma.h"
#include "regs/pwr.h"
#include "regs/ucpd.h"
#include "tavo_hal_bus.h"
#include "tavo_hal_dma.h"
#include "tavo_hal_gpio.h"
#include "tavo_hal_resources.h"

#include <stdlib.h>
#include <string.h>

#define TAG "UsbPD"

namespace {

// The interrupt posts CC state, receive done, receive error and hard reset; the timers post CC
// poll and keep-alive; the public calls post Start and Request. All are handled on the service
// thread by power_usb_pd_msg_handler.
typedef enum {
    PdEventIdCCState = 0,
    PdEventIdRxDone = 1,
    PdEventIdRxError = 2,
    PdEventIdHrst = 3,
    PdEventIdCCPoll = 4,
    PdEventIdStart = 5,
    PdEventIdRequest = 6,
    PdEventIdPpsKeepAlive = 7,
} PdEventId;

// Queue element; event picks the union member. It is queued by value, so each event also copies
// the 32-byte receive buffer.
typedef struct {
    PdEventId event;
    union {
        struct {
            uint8_t cc1;
            uint8_t cc2;
        } cc_state;
        struct {
            uint8_t ord_set_type;
            uint8_t size; // bytes the controller received
            uint8_t data[PD_MESSAGE_MAX];
        } rx_done;
        struct {
            uint32_t voltage_mv;
            uint32_t current_ma;
        } request_power;
    };
} PdMessage;

// The interrupt puts with timeout 0, so once 16 events are pending its events are dropped; timer
// and API posts wait instead.
constexpr uint32_t QueueLength = 16;
// Each tick re-enables the Type-C detection that the interrupt and handle_start switch off.
constexpr uint32_t CcPollIntervalMs = 500;
constexpr uint32_t PpsKeepAliveMs = 10000;
constexpr uint32_t DmaPriorityHigh = 3U << 22;
// Unmasked by op_phy_attach and masked by op_phy_detach; the Type-C and hard-reset interrupts set
// in ucpd_init stay on.
constexpr uint32_t MessageInterrupts = UCPD_SR_RXORDDET | UCPD_SR_RXMSGEND | UCPD_SR_TXMSGSENT | UCPD_SR_TXMSGDISC;
constexpr uint32_t TypeCEvents = UCPD_SR_TYPECEVT1 | UCPD_SR_TYPECEVT2;
constexpr uint32_t TypeCStartUs = 1000;

} // namespace

// The interrupt writes cc_irq_last, rx_irq_ord_set, rx_msg (together with the receive DMA),
// ack_buf and, through pd_is_ack_required, sink.src_rev_id; the service thread owns the rest.
struct PowerUsbPd {
    TavoMessageQueue* message_queue;
    TavoTimer* cc_poll_timer;
    TavoTimer* pps_keep_alive_timer;
    TavoSemaphore* tx_idle_sem;
    TavoMutex* cap_mutex;
    PdSink sink; // capabilities, requests, line, message IDs, hard-reset count
    Power* power;
    uint32_t rx_dma_ch;
    uint32_t tx_dma_ch;
    // Last CC pair posted, packed as cc1 << 2 | cc2: cc1 = 2 and cc2 = 0 give 8. The same pair
    // seen again posts nothing.
    uint8_t cc_irq_last;
    // Receive DMA target; the queue put copies it out before the channel is armed again.
    PdMessage rx_msg;
    uint8_t rx_irq_ord_set;
    // The engine builds its message in a stack buffer, but the DMA keeps reading after op_transmit
    // returns, so the message is copied here.
    uint8_t tx_buf[PD_MESSAGE_MAX];
    uint8_t tx_len;
    uint8_t tx_ord_set;
    // GoodCRC has its own buffer: it may go out from the interrupt while tx_buf is still being sent.
    uint8_t ack_buf[PD_HEADER_SIZE];
    bool started;
};

namespace {

uint8_t cc1_state(uint32_t sr) {
    return (uint8_t)((sr & UCPD_SR_TYPEC_VSTATE_CC1) >> UCPD_SR_TYPEC_VSTATE_CC1_Pos);
}
uint8_t cc2_state(uint32_t sr) {
    return (uint8_t)((sr & UCPD_SR_TYPEC_VSTATE_CC2) >> UCPD_SR_TYPEC_VSTATE_CC2_Pos);
}

// The receive channel is armed for the largest message, so it is still running after a shorter one.
void dma_channel_reset(uint32_t channel) {
    tavo_check(tavo_hal_dma_gpdma_channel_stop(channel));
}

// Reads from the fixed RXDR address into an incrementing destination, for up to PD_MESSAGE_MAX
// bytes on the UCPD1 receive request. The channel is stopped first so its registers can be
// rewritten. Called on attach and after each end of message.
void rx_dma_arm(PowerUsbPd* pd) {
    DMA_Channel_TypeDef& ch = GPDMA1->CH[pd->rx_dma_ch];
    dma_channel_reset(pd->rx_dma_ch);
    ch.CTR1 = DMA_CTR1_DINC;
    ch.CTR2 = UCPD1_GPDMA_REQ_RX;
    ch.CBR1 = PD_MESSAGE_MAX;
    ch.CSAR = TAVO_UCPD1_BASE + offsetof(UCPD_TypeDef, RXDR);
    ch.CDAR = ucpd_dma_address(pd->rx_msg.rx_done.data);
    ch.CCR = DmaPriorityHigh | DMA_CCR_EN;
}

// SOP only: nothing this sink sends needs another ordered set.
void ucpd_transmit(PowerUsbPd* pd, const uint8_t* buffer, uint8_t size, uint8_t ord_set) {
    tavo_check(ord_set == PdOrdSetSOP0);
    DMA_Channel_TypeDef& ch = GPDMA1->CH[pd->tx_dma_ch];
    dma_channel_reset(pd->tx_dma_ch);
    ch.CTR1 = DMA_CTR1_SINC;
    ch.CTR2 = UCPD1_GPDMA_REQ_TX | DMA_CTR2_DREQ;
    ch.CBR1 = size;
    ch.CSAR = ucpd_dma_address(buffer);
    ch.CDAR = TAVO_UCPD1_BASE + offsetof(UCPD_TypeDef, TXDR);
    ch.CCR = DmaPriorityHigh | DMA_CCR_EN;
    UCPD1->TX_ORDSETR = UCPD_TX_ORDSET_SOP;
    UCPD1->TX_PAYSZR = size;
    UCPD1->CR |= UCPD_CR_TXSEND;
}

// The zero-timeout acquire marks the transmitter busy if it was free, so op_transmit then waits
// for this GoodCRC's TXMSGSENT. Its result is not used.
void send_good_crc(PowerUsbPd* pd, uint8_t message_id) {
    // Sent whether or not the transmitter was free: the source waits for it within microseconds.
    tavo_semaphore_acquire(pd->tx_idle_sem, 0);
    const uint16_t header = pd_header_sink(PdMsgGoodCrc, message_id, pd->sink.src_rev_id, 0);
    pd_message_build(pd->ack_buf, header, nullptr, 0);
    ucpd_transmit(pd, pd->ack_buf, PD_HEADER_SIZE, PdOrdSetSOP0);
}

// Handles only flags that are both raised in SR and enabled in IMR, and clears each through ICR
// before acting on it. RXORDDET is handled before RXMSGEND, so when both arrive in one pass the
// ordered set is latched before the message is posted.
void ucpd_isr(void* context) {
    PowerUsbPd* pd = static_cast<PowerUsbPd*>(context);
    const uint32_t sr = UCPD1->SR;
    const uint32_t flags = sr & UCPD1->IMR;

    if(flags & TypeCEvents) {
        UCPD1->ICR = TypeCEvents;
        // Sampled again at the next CC poll, so a bouncing plug costs at most one event per 500 ms.
        UCPD1->CR |= UCPD_CR_CC1TCDIS | UCPD_CR_CC2TCDIS;
        // SR is read again after the events are cleared, so the posted levels are the ones on the
        // lines now.
        const uint32_t now = UCPD1->SR;
        const uint8_t cc1 = cc1_state(now), cc2 = cc2_state(now);
        const uint8_t pair = (uint8_t)(cc1 << 2 | cc2);
        if(pair != pd->cc_irq_last) {
            pd->cc_irq_last = pair;
            PdMessage msg = {};
            msg.event = PdEventIdCCState;
            msg.cc_state.cc1 = cc1;
            msg.cc_state.cc2 = cc2;
            tavo_message_queue_put(pd->message_queue, &msg, 0);
        }
    }
    if(flags & UCPD_SR_TXMSGSENT) {
        UCPD1->ICR = UCPD_SR_TXMSGSENT;
        tavo_semaphore_release(pd->tx_idle_sem);
    }
    if(flags & UCPD_SR_RXORDDET) {
        UCPD1->ICR = UCPD_SR_RXORDDET;
        pd->rx_irq_ord_set = (uint8_t)(UCPD1->RX_ORDSETR & UCPD_RX_ORDSETR_RXORDSET);
    }
    if(flags & UCPD_SR_RXMSGEND) {
        UCPD1->ICR = UCPD_SR_RXMSGEND;
        // The channel is still counting toward PD_MESSAGE_MAX; stopping it here ends this
        // message's bytes.
        dma_channel_reset(pd->rx_dma_ch);
        if(sr & UCPD_SR_RXOVR) UCPD1->ICR = UCPD_SR_RXOVR;
        PdMessage* msg = &pd->rx_msg;
        if(sr & UCPD_SR_RXERR) {
            msg->event = PdEventIdRxError;
            tavo_message_queue_put(pd->message_queue, msg, 0);
        } else {
            const uint32_t size = UCPD1->RX_PAYSZR;
            msg->event = PdEventIdRxDone;
            msg->rx_done.ord_set_type = pd->rx_irq_ord_set;
            // A reported size of 40 becomes 32, which is all the DMA could write.
            msg->rx_done.size = (uint8_t)(size < PD_MESSAGE_MAX ? size : PD_MESSAGE_MAX);
            // A full queue drops the message unacknowledged, so the source sends it again.
            if(tavo_message_queue_put(pd->message_queue, msg, 0) == TavoStatusOk &&
               pd_is_ack_required(msg->rx_done.data, msg->rx_done.size, msg->rx_done.ord_set_type,
                                  &pd->sink.src_rev_id)) {
                const PdHeader h = pd_header_decode((uint16_t)(msg->rx_done.data[0] | msg->rx_done.data[1] << 8));
                send_good_crc(pd, h.message_id);
            }
        }
        // Armed only after the put has copied rx_msg, so the next frame cannot overwrite a message
        // that is still being queued.
        rx_dma_arm(pd);
    }
    if(flags & UCPD_SR_RXHRSTDET) {
        UCPD1->ICR = UCPD_SR_RXHRSTDET;
        PdMessage msg = {};
        msg.event = PdEventIdHrst;
        tavo_message_queue_put(pd->message_queue, &msg, 0);
    }
    if(flags & UCPD_SR_TXMSGDISC) {
        // A discarded message never reports as sent: without this the next sender would wait for ever.
        UCPD1->ICR = UCPD_SR_TXMSGDISC;
        tavo_semaphore_release(pd->tx_idle_sem);
    }
}

// Waits for room and fails the check on any other status; the interrupt uses a zero-timeout put
// instead.
void post(PowerUsbPd* pd, const PdMessage* msg) {
    tavo_check(tavo_message_queue_put(pd->message_queue, msg, TavoWaitForever) == TavoStatusOk);
}

// Periodic; the handler re-enables Type-C detection.
void cc_poll_timer_callback(void* context) {
    PdMessage msg = {};
    msg.event = PdEventIdCCPoll;
    post(static_cast<PowerUsbPd*>(context), &msg);
}

void pps_keep_alive_timer_callback(void* context) {
    PdMessage msg = {};
    msg.event = PdEventIdPpsKeepAlive;
    post(static_cast<PowerUsbPd*>(context), &msg);
}

// ---- the engine's view of the controller ----

PowerUsbPd* ctx(void* context) {
    return static_cast<PowerUsbPd*>(context);
}

// Blocks until the previous frame is sent or discarded, or until the port detaches. size is at
// most 32, the longest frame pd_message_build returns.
void op_transmit(void* context, const uint8_t* data, uint8_t size) {
    PowerUsbPd* pd = ctx(context);
    tavo_check(size <= sizeof(pd->tx_buf));
    tavo_check(tavo_semaphore_acquire(pd->tx_idle_sem, TavoWaitForever) == TavoStatusOk);
    memcpy(pd->tx_buf, data, size);
    pd->tx_len = size;
    pd->tx_ord_set = PdOrdSetSOP0;
    ucpd_transmit(pd, pd->tx_buf, pd->tx_len, pd->tx_ord_set);
}

// The hard reset is started by the control bit, not by ucpd_transmit, so tx_idle_sem is not taken.
void op_transmit_hard_reset(void*) {
    UCPD1->CR |= UCPD_CR_TXHRST;
}

void op_phy_attach(void* context, uint8_t cc_line) {
    PowerUsbPd* pd = ctx(context);
    if(cc_line == 2) {
        UCPD1->CR |= UCPD_CR_PHYCCSEL;
    } else {
        UCPD1->CR &= ~(uint32_t)UCPD_CR_PHYCCSEL;
    }
    rx_dma_arm(pd);
    UCPD1->IMR |= MessageInterrupts;
}

void op_phy_detach(void* context) {
    PowerUsbPd* pd = ctx(context);
    UCPD1->CR &= ~(uint32_t)UCPD_CR_PHYRXEN;
    dma_channel_reset(pd->rx_dma_ch);
    UCPD1->IMR &= ~MessageInterrupts;
    // A message on its way when the cable went will never report as sent; the transmitter is free.
    tavo_semaphore_release(pd->tx_idle_sem);
}

void op_receiver_enable(void*) {
    UCPD1->CR |= UCPD_CR_PHYRXEN;
}

// cap_mutex guards sink.caps between the service thread and callers of
// power_usb_pd_get_capabilities.
void op_caps_lock(void* context) {
    tavo_check(tavo_mutex_acquire(ctx(context)->cap_mutex, TavoWaitForever) == TavoStatusOk);
}

void op_caps_unlock(void* context) {
    tavo_check(tavo_mutex_release(ctx(context)->cap_mutex) == TavoStatusOk);
}

void op_report(void* context, uint32_t voltage_mv, uint32_t current_ma) {
    power_on_usb_pd_update(ctx(context)->power, voltage_mv, current_ma);
}

// Every PPS request calls this, keep-alive re-requests included, so while PPS stays chosen the
// request is repeated every PpsKeepAliveMs.
void op_keep_alive_start(void* context) {
    tavo_check(tavo_timer_start(ctx(context)->pps_keep_alive_timer, PpsKeepAliveMs) == TavoStatusOk);
}

void op_keep_alive_stop(void* context) {
    tavo_timer_stop(ctx(context)->pps_keep_alive_timer);
}

// Positional initializer: the order must match the fields of PdSinkOps.
const PdSinkOps pd_ops = {
    op_transmit,        op_transmit_hard_reset, op_phy_attach,       op_phy_detach,      op_receiver_enable,
    op_caps_lock,       op_caps_unlock,         op_report,           op_keep_alive_start, op_keep_alive_stop,
};

// CFGR1 is written before UCPDEN is set. The CC terminations go on before the dead-battery
// pull-downs are released. The interrupt is installed last, after the startup Type-C events are
// cleared.
void ucpd_init(PowerUsbPd* pd) {
    tavo_hal_gpio_init_simple(&gpio_ucpd_cc1, GpioModeAnalog);
    tavo_hal_gpio_init_simple(&gpio_ucpd_cc2, GpioModeAnalog);
    tavo_hal_bus_enable(TavoHalBusUCPD1);
    tavo_hal_bus_enable(TavoHalBusCRC);

    UCPD1->CFGR1 = (1U << UCPD_CFGR1_PSC_UCPDCLK_Pos) | (9U << UCPD_CFGR1_TRANSWIN_Pos) |
                   (14U << UCPD_CFGR1_IFRGAP_Pos) | (13U << UCPD_CFGR1_HBITCLKDIV_Pos) |
                   (0x9U << UCPD_CFGR1_RXORDSETEN_Pos);
    UCPD1->CR &= ~(uint32_t)UCPD_CR_FRSRXEN;

    tavo_check(tavo_hal_dma_allocate_gpdma_channel(&pd->rx_dma_ch));
    tavo_check(tavo_hal_dma_allocate_gpdma_channel(&pd->tx_dma_ch));
    dma_channel_reset(pd->rx_dma_ch);
    dma_channel_reset(pd->tx_dma_ch);

    // Message interrupts are added only when a line attaches.
    UCPD1->IMR = UCPD_SR_TYPECEVT1 | UCPD_SR_TYPECEVT2 | UCPD_SR_RXHRSTDET;

    UCPD1->CFGR1 |= UCPD_CFGR1_UCPDEN;
    UCPD1->CR = (UCPD1->CR & ~(uint32_t)(UCPD_CR_CCENABLE | UCPD_CR_ANASUBMODE)) | (3U << UCPD_CR_CCENABLE_Pos) |
                (1U << UCPD_CR_ANASUBMODE_Pos) | UCPD_CR_ANAMODE;
    // The dead-battery pull-downs are what a source sees of a board without power: they go only once the
    // controller's own terminations are on, or the source would see the sink leave and drop VBUS.
    PWR->UCPDR |= PWR_UCPDR_UCPD_DBDIS;
    UCPD1->CFGR1 |= UCPD_CFGR1_RXDMAEN | UCPD_CFGR1_TXDMAEN;

    // The comparators report a line with a partner on it as soon as they are switched on; a detached
    // port reports nothing, so the wait has a bound and the CC poll finds a later attach.
    const TavoHalCortexTimer timer = tavo_hal_cortex_timer_get(TypeCStartUs);
    while(!(UCPD1->SR & TypeCEvents) && !tavo_hal_cortex_timer_is_expired(timer)) {
    }
    // Cleared before the interrupt is installed, so the startup event is not posted; handle_start
    // reads the CC state from SR itself.
    UCPD1->ICR = TypeCEvents;

    tavo_hal_interrupt_set_isr_ex(TavoHalInterruptIdUCPD1, TavoHalInterruptPriorityHighest, ucpd_isr, pd);
}

// Opens the power record and brings up the controller. It then lets the engine pick the line from
// SR, which sends a hard reset and enables the receiver if a line is attached. Type-C detection is
// then switched off until the first CC poll.
void handle_start(PowerUsbPd* pd) {
    tavo_check(!pd->started);
    // The service publishes its record before it can ever post Start.
    pd->power = static_cast<Power*>(tavo_record_open(RECORD_POWER));
    ucpd_init(pd);
    const uint32_t sr = UCPD1->SR;
    pd_sink_reset_source(&pd->sink, cc1_state(sr), cc2_state(sr));
    UCPD1->CR |= UCPD_CR_CC1TCDIS | UCPD_CR_CC2TCDIS;
    tavo_check(tavo_timer_start(pd->cc_poll_timer, CcPollIntervalMs) == TavoStatusOk);
    // These defaults are used by keep-alive and PS_RDY reports until a request replaces them.
    pd->sink.req_voltage = 5000;
    pd->sink.req_current = 0;
    pd->started = true;
}

} // namespace

// The hardware stays off until Start. tx_idle_sem starts at 1 of 1, meaning the transmitter is
// idle; both timers call back with pd.
PowerUsbPd* power_usb_pd_alloc(TavoMessageQueue** pd_queue) {
    tavo_check(pd_queue);
    PowerUsbPd* pd = static_cast<PowerUsbPd*>(malloc(sizeof(PowerUsbPd)));
    pd->message_queue = tavo_message_queue_alloc(QueueLength, sizeof(PdMessage));
    pd->cc_poll_timer = tavo_timer_alloc(cc_poll_timer_callback, TavoTimerTypePeriodic, pd);
    pd->pps_keep_alive_timer = tavo_timer_alloc(pps_keep_alive_timer_callback, TavoTimerTypeOnce, pd);
    pd->tx_idle_sem = tavo_semaphore_alloc(1, 1);
    pd->cap_mutex = tavo_mutex_alloc(TavoMutexTypeNormal);
    pd_sink_init(&pd->sink, &pd_ops, pd);
    pd->started = false;
    *pd_queue = pd->message_queue;
    return pd;
}

// Handles one event per call. The event loop calls it only when the queue has data, so the
// zero-timeout get must succeed. A Request that arrives before Start finds no capabilities and
// sends nothing.
void power_usb_pd_msg_handler(void* object, void* context) {
    PowerUsbPd* pd = static_cast<PowerUsbPd*>(context);
    tavo_check(pd);
    tavo_check(object == pd->message_queue);
    PdMessage msg;
    tavo_check(tavo_message_queue_get(pd->message_queue, &msg, 0) == TavoStatusOk);
    switch(msg.event) {
    case PdEventIdCCState:
        pd_sink_cc_state(&pd->sink, msg.cc_state.cc1, msg.cc_state.cc2);
        break;
    case PdEventIdRxDone:
        pd_sink_rx(&pd->sink, msg.rx_done.ord_set_type, msg.rx_done.data, msg.rx_done.size);
        break;
    case PdEventIdRxError:
        TAVO_LOG_W(TAG, "Rx error");
        break;
    case PdEventIdHrst:
        pd_sink_hard_reset_received(&pd->sink);
        break;
    case PdEventIdCCPoll:
        // If the lines changed in the meantime, the re-enabled detection lets the interrupt post
        // the new pair.
        UCPD1->CR &= ~(uint32_t)(UCPD_CR_CC1TCDIS | UCPD_CR_CC2TCDIS);
        break;
    case PdEventIdStart:
        handle_start(pd);
        break;
    case PdEventIdRequest:
        pd_sink_request(&pd->sink, msg.request_power.voltage_mv, msg.request_power.current_ma);
        break;
    case PdEventIdPpsKeepAlive:
        pd_sink_keep_alive(&pd->sink);
        break;
    default:
        tavo_crash("Unknown USB PD event");
    }
}

void power_usb_pd_start(PowerUsbPd* pd) {
    tavo_check(pd);
    PdMessage msg = {};
    msg.event = PdEventIdStart;
    post(pd, &msg);
}

// Queued so that engine state changes only on the service thread; whether a capability matched is
// not reported back.
void power_usb_pd_request_power(PowerUsbPd* pd, uint32_t voltage_mv, uint32_t current_ma) {
    tavo_check(pd);
    PdMessage msg = {};
    msg.event = PdEventIdRequest;
    msg.request_power.voltage_mv = voltage_mv;
    msg.request_power.current_ma = current_ma;
    post(pd, &msg);
}

// Read directly rather than queued: this is a copy taken under cap_mutex.
void power_usb_pd_get_capabilities(PowerUsbPd* pd, PowerUsbPdCapability* caps) {
    tavo_check(pd);
    pd_sink_get_capabilities(&pd->sink, caps);
}
