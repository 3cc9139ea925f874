// The boot loader's menu dialogue on its own: the answers to the menu, prompts split across chunks or
// behind a NUL, and the text kept while the boot loader says things the dialogue does not wait for.
#include "sl_bootloader_dialogue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Played {
    std::string sent;
    std::vector<SlDialogueAction> actions;
};

class SlDialogueTest : public ::testing::Test {
protected:
    void SetUp() override { text = tavo_string_alloc(); }
    void TearDown() override { tavo_string_free(text); }

    // Feeds `bytes` in chunks of `chunk` and plays every step they allow, as the updater does, until a
    // step ends the session.
    Played feed(const std::string& bytes, size_t chunk = 1000) {
        Played played;
        for(size_t at = 0; at < bytes.size(); at += chunk) {
            if(!played.actions.empty() && played.actions.back() == SlDialogueStop) break;
            const std::string part = bytes.substr(at, chunk);
            sl_dialogue_collect(text, reinterpret_cast<const uint8_t*>(part.data()), part.size());
            for(;;) {
                const SlDialogueStep step = sl_dialogue_step(&state, stack, text);
                if(step.action != SlDialogueWait) played.actions.push_back(step.action);
                if(step.action == SlDialogueSend || step.action == SlDialogueSendImageType) played.sent += (char)step.byte;
                if(!step.again) break;
            }
        }
        return played;
    }

    TavoString* text = nullptr;
    Si917BootloaderState state = Si917BootloaderStateInit;
    bool stack = true;
};

const std::string kMenu = "Enter 'U' to start\r\n";
const std::string kBaudMenu = "b Change UART Baud Rate\r\n";
const std::string kRates = "0 9600\r\n1 38400\r\n4 921600\r\n5 115200\r\n";
const std::string kBaudDone = "Baud Rate was updated successfully!\r\nEnter Next Command\r\n";

TEST_F(SlDialogueTest, MenuToTransferForEachImage) {
    struct Case {
        bool stack;
        std::string slot_prompt;
        std::string send_prompt;
        std::string answers;
    };
    const Case cases[] = {
        {true, "Enter Wireless Image No(0-f)", "Send NWP firmware(*.rps) ", "UbUB0"},
        {false, "Enter M4 Image No(1-f)", "Send MCU firmware(*.rps)", "UbU41"},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.stack ? "stack" : "application");
        tavo_string_reset(text);
        state = Si917BootloaderStateInit;
        stack = c.stack;
        Played p = feed(kMenu);
        p.sent += feed(kBaudMenu).sent;
        Played rates = feed(kRates);
        EXPECT_EQ(rates.actions, std::vector<SlDialogueAction>{SlDialogueChangeBaudRate});
        // The confirmation and the next prompt in one chunk: the extra leader, then the image type.
        p.sent += feed(kBaudDone).sent;
        EXPECT_EQ(state, Si917BootloaderStateSetImageType);
        p.sent += feed("Enter Next Command").sent;
        p.sent += feed(c.slot_prompt).sent;
        EXPECT_EQ(feed(c.send_prompt).actions, std::vector<SlDialogueAction>{SlDialogueStartKermit});
        EXPECT_EQ(p.sent, c.answers);
        EXPECT_EQ(state, Si917BootloaderStateKermitSend);
    }
}

// A boot loader that keeps talking (noise on the line, a menu printed over and over) must not grow the
// text without end: the heap is the image's only memory.
TEST_F(SlDialogueTest, TextStaysBoundedWhileNoPromptComes) {
    const std::string noise(100000, 'x');
    for(Si917BootloaderState s : {Si917BootloaderStateInit, Si917BootloaderStateChangeBaudRateSuccess,
                                  Si917BootloaderStateWaitInstall}) {
        SCOPED_TRACE((int)s);
        tavo_string_reset(text);
        state = s;
        feed(noise, 64);
        EXPECT_EQ(state, s);
        EXPECT_LE(tavo_string_size(text), SL_DIALOGUE_TEXT_KEEP);
    }
}

// Cutting the text never cuts a prompt that later bytes complete, whatever the chunks.
TEST_F(SlDialogueTest, PromptAfterNoiseIsFoundInAnyChunking) {
    for(size_t chunk : {1u, 7u, 16u, 63u, 64u, 65u, 500u}) {
        SCOPED_TRACE(chunk);
        tavo_string_reset(text);
        state = Si917BootloaderStateWaitInstall;
        Played p = feed(std::string(1000, '.') + "Upgradation Successful\r\n", chunk);
        EXPECT_EQ(state, Si917BootloaderStateInstallSuccess);
        EXPECT_EQ(p.actions, std::vector<SlDialogueAction>{SlDialogueStop});
    }
}

TEST_F(SlDialogueTest, NulBytesDoNotHidePrompts) {
    Played p = feed(std::string("\0\0Ent\0er 'U'", 13), 3);
    EXPECT_EQ(p.sent, "U");
    EXPECT_EQ(state, Si917BootloaderStateBoot);
}

} // namespace
