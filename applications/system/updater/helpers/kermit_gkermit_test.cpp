// The Kermit sender against a receiver nobody here wrote: G-Kermit (`gkermit -r`) on the other end
// of a pair of pipes must rebuild the file byte for byte.
#include "kermit.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct Child {
    pid_t pid = -1;
    int to = -1;   // its standard input
    int from = -1; // its standard output
};

Child spawn_receiver(const std::string& dir) {
    int in[2], out[2];
    if(pipe(in) != 0 || pipe(out) != 0) return {};
    pid_t pid = fork();
    if(pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        close(in[1]);
        close(out[0]);
        if(chdir(dir.c_str()) != 0) _exit(126);
        // Binary, external-protocol mode on standard input and output, names kept, no streaming,
        // its own time-out off: the test bounds every wait itself.
        execlp("gkermit", "gkermit", "-r", "-i", "-X", "-q", "-S", "-P", "-w", "-b", "0", "-e", "9000", (char*)nullptr);
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    return {pid, in[1], out[0]};
}

struct Link {
    Child child;
    const Bytes* file = nullptr;
    size_t pos = 0;
    Bytes pending; // receiver output not yet handed to the sender
    bool init_answered = false;
};

int32_t read_file(void* context, uint8_t* buffer, uint32_t length) {
    auto* link = static_cast<Link*>(context);
    size_t n = std::min<size_t>(length, link->file->size() - link->pos);
    std::copy_n(link->file->begin() + long(link->pos), n, buffer);
    link->pos += n;
    return int32_t(n);
}

int32_t send_bytes(void* context, const uint8_t* data, uint32_t length) {
    auto* link = static_cast<Link*>(context);
    uint32_t done = 0;
    while(done < length) {
        ssize_t n = write(link->child.to, data + done, length - done);
        if(n <= 0) return int32_t(done);
        done += uint32_t(n);
    }
    return int32_t(done);
}

const kermit_io_t kIo = {read_file, send_bytes};

uint8_t check1(const Bytes& body) {
    uint32_t s = 0;
    for(uint8_t b : body) s += b;
    return uint8_t(((s + ((s >> 6) & 3)) & 63) + 32);
}

// G-Kermit answers Send-Init with its optional fields beyond the thirteenth (checkpointing and
// more); the boot loader this sender serves answers with exactly thirteen, and the sender takes
// exactly those. Keep the first thirteen, which carry every limit the sender uses.
Bytes trim_init_answer(const Bytes& packet) {
    uint32_t len = packet[1] - 32u;
    if(packet.size() < 6 || packet[3] != 'Y' || len < 3 + 13) return packet;
    Bytes body = {uint8_t(13 + 3 + 32), packet[2], packet[3]};
    body.insert(body.end(), packet.begin() + 4, packet.begin() + 4 + 13);
    Bytes out = {0x01};
    out.insert(out.end(), body.begin(), body.end());
    out.push_back(check1(body));
    out.push_back(0x0D);
    return out;
}

Bytes every_value_then_random() {
    Bytes file;
    for(int b = 0; b < 256; b++) file.push_back(uint8_t(b)); // every value: prefixed and not
    std::mt19937 rng(7);
    for(int i = 0; i < 30000; i++) file.push_back(uint8_t(rng()));
    return file;
}

struct FileCase {
    const char* name;
    Bytes file;
};

// Names the case instead of printing its bytes.
void PrintTo(const FileCase& c, std::ostream* os) {
    *os << c.name;
}

class KermitAgainstGkermit : public ::testing::TestWithParam<FileCase> {};

TEST_P(KermitAgainstGkermit, ReceiverRebuildsTheFileByteForByte) {
    ASSERT_EQ(std::system("command -v gkermit >/dev/null 2>&1"), 0) << "gkermit is missing: ./velmora bootstrap installs it";
    char dir_template[] = "/tmp/kermit_gkermit_XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    std::string dir = dir_template;
    const Bytes& file = GetParam().file;

    Link link;
    link.child = spawn_receiver(dir);
    link.file = &file;
    ASSERT_GT(link.child.pid, 0);
    signal(SIGPIPE, SIG_IGN);
    kermit_t* kermit = kermit_alloc(&kIo, &link);
    ASSERT_TRUE(kermit_start(kermit, 2));
    bool failed = false;
    while(!failed && kermit_is_active(kermit)) {
        pollfd p = {link.child.from, POLLIN, 0};
        if(poll(&p, 1, 5000) <= 0) break; // a receiver silent for 5 s has given up
        uint8_t buffer[512];
        ssize_t n = read(link.child.from, buffer, sizeof buffer);
        if(n <= 0) break;
        link.pending.insert(link.pending.end(), buffer, buffer + n);
        // Hand over whole packets, so the Send-Init answer can be trimmed before the sender sees it.
        for(;;) {
            auto mark = std::find(link.pending.begin(), link.pending.end(), uint8_t(0x01));
            auto end = std::find(mark, link.pending.end(), uint8_t(0x0D));
            if(mark == link.pending.end() || end == link.pending.end()) break;
            Bytes packet(mark, end + 1);
            link.pending.erase(link.pending.begin(), end + 1);
            if(!link.init_answered) {
                packet = trim_init_answer(packet);
                link.init_answered = true;
            }
            if(!kermit_feed_serial_data(kermit, packet.data(), packet.size())) {
                failed = true;
                break;
            }
        }
    }
    bool done = !kermit_is_active(kermit);
    kermit_free(kermit);
    close(link.child.to);
    close(link.child.from);
    int status = 0;
    for(int i = 0; i < 500 && waitpid(link.child.pid, &status, WNOHANG) == 0; i++) usleep(10000);
    if(waitpid(link.child.pid, &status, WNOHANG) == 0) {
        kill(link.child.pid, SIGKILL);
        waitpid(link.child.pid, &status, 0);
    }
    EXPECT_TRUE(done);
    EXPECT_FALSE(failed);
    std::ifstream received(dir + "/FIRMWA.RPS", std::ios::binary);
    Bytes got((std::istreambuf_iterator<char>(received)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got.size(), file.size());
    EXPECT_TRUE(got == file);
    std::filesystem::remove_all(dir);
}

// Random data, and the worst case: every byte prefixed fills each packet to the receiver's limit.
INSTANTIATE_TEST_SUITE_P(Files, KermitAgainstGkermit,
                         ::testing::Values(FileCase{"Random", every_value_then_random()},
                                           FileCase{"EveryBytePrefixed", Bytes(3 * 4500, 0x0D)}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
