// fuzz_seeds TARGET OUTDIR: writes a small seed corpus for a fuzz target (fuzz_fat has its own,
// fat_fuzz_seeds): well-formed inputs made with the package tools' writers and the formats' own
// rules, so that every run starts from inputs that reach past the first checks.
#include "pack_anim.h"
#include "pack_compress.h"
#include "pack_device.h"
#include "pack_dfu.h"
#include "pack_image.h"
#include "pack_tar.h"

#include "power_usb_pd_protocol.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Seeds = std::map<std::string, Bytes>;

// Copies the characters only, with no terminating NUL.
Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// `more` added at the end of `out`.
void append(Bytes& out, const Bytes& more) {
    const size_t at = out.size();
    out.resize(at + more.size());
    std::copy(more.begin(), more.end(), out.begin() + (std::ptrdiff_t)at);
}

Bytes joined(const Bytes& head, const Bytes& tail) {
    Bytes out = head;
    append(out, tail);
    return out;
}

// Byte i is i × step truncated to 8 bits. For example, ramp(1500, 7) wraps at index 37, where 259
// becomes 3.
Bytes ramp(size_t n, uint8_t step) {
    Bytes out(n);
    for(size_t i = 0; i < n; i++) out[i] = (uint8_t)(i * step);
    return out;
}

// Each entry is a path, a folder flag and the contents, and every folder is listed before what it
// holds. The last path is 139 characters long.
std::vector<PackTarEntry> resources() {
    return {
        {"res", true, {}},
        {"res/a.txt", false, text("first resource\n")},
        {"res/sub", true, {}},
        {"res/sub/b.bin", false, ramp(1500, 7)},
        // Longer than a ustar name: the writer splits it into prefix and name.
        {"res/" + std::string(70, 'd'), true, {}},
        {"res/" + std::string(70, 'd') + "/" + std::string(60, 'f') + ".bin", false, ramp(30, 3)},
    };
}

Seeds manifest() {
    // The object is left open so that each seed either closes it or appends more fields.
    const std::string base = "{\"version\": 1, \"target\": 7, \"updater_stage_crc32\": 305419896, "
                             "\"updater_stage\": \"u.bin\"";
    return {
        {"minimal", text(base + "}")},
        {"full", text(base + ", \"update_name\": \"Release 2\", \"updater_dfu\": \"fw.dfu\", "
                             "\"updater_resources\": \"res.tar.gz\", \"updater_sil_fw\": \"app.rps\", "
                             "\"updater_sil_radio_fw\": \"radio.rps\"}")},
        {"session", text("{\"do_update_u5_firmware\": true, \"do_update_917_firmware\": false, "
                         "\"do_update_917_radio_stack\": true, \"do_update_resources\": false}")},
    };
}

Seeds dfu() {
    return {
        {"one-element", pack_dfu_build({{kPackFlashBase, ramp(600, 1)}})},
        {"two-elements", pack_dfu_build({{kPackFlashBase, ramp(300, 3)}, {kPackFlashBase + 0x2000, ramp(100, 5)}})},
    };
}

Seeds tar() {
    // One archive is stored three ways, so the plain, gzip and heatshrink readers each get the
    // same content.
    Bytes plain = pack_tar_write(resources());
    return {
        {"plain.tar", plain},
        {"gzip.tar.gz", pack_gzip(plain)},
        {"heatshrink.tar.hs", pack_heatshrink_archive(plain, 13, 6)},
    };
}

Seeds resources_manifest() {
    return {{"Manifest", text(pack_resources_manifest(resources(), "2", 1700000000))}};
}

Seeds decompress() {
    Bytes data = pack_tar_write(resources());
    // The 0 or 1 in each prefix goes with gzip or heatshrink, and 8, 4 repeat the parameters given
    // to pack_heatshrink.
    return {{"gzip", joined({0, 0, 0}, pack_gzip(data))}, {"heatshrink", joined({1, 8, 4}, pack_heatshrink(data, 8, 4))}};
}

// A type-1 Kermit packet as the receiver sends it.
Bytes kermit_packet(uint8_t seq, char type, const std::string& data) {
    // tochar adds 32. The length counts the data plus sequence, type and check bytes. The check
    // sums every byte after the 0x01 mark and folds in the top two bits; for an empty ACK with seq
    // 1 the sum is 35 + 33 + 89 = 157, giving (157 + 2) & 63 = 31, sent as '?'.
    auto tochar = [](unsigned v) { return (uint8_t)(v + 32); };
    Bytes p = joined({0x01, tochar((unsigned)data.size() + 3), tochar(seq % 64), (uint8_t)type}, text(data));
    unsigned sum = 0;
    for(size_t i = 1; i < p.size(); i++) sum += p[i];
    p.push_back(tochar((sum + ((sum & 192) >> 6)) & 63));
    p.push_back('\r');
    return p;
}

// The receiver's answers through a whole transfer: Send-Init with long packets, then ACKs.
Bytes kermit_answers(bool long_packets, unsigned acks) {
    std::string init = long_packets ? std::string("~* @-#Y1 \" ~~") : std::string("~* @-#Y1");
    // The Send-Init answer takes sequence 0, and the ACKs follow with 1 to acks.
    Bytes out = kermit_packet(0, 'Y', init);
    for(unsigned seq = 1; seq <= acks; seq++) {
        append(out, kermit_packet((uint8_t)seq, 'Y', ""));
    }
    return out;
}

Seeds kermit_rx() {
    // The harness feeds chunks whose size the byte before each chunk picks; a 0x0F byte asks for 16.
    auto chunked = [](const Bytes& stream) {
        Bytes out;
        for(size_t at = 0; at < stream.size(); at += 16) {
            const size_t end = std::min(stream.size(), at + 16);
            append(out, joined({0x0F}, Bytes(stream.begin() + (std::ptrdiff_t)at, stream.begin() + (std::ptrdiff_t)end)));
        }
        return out;
    };
    return {{"short-packets", chunked(kermit_answers(false, 40))}, {"long-packets", chunked(kermit_answers(true, 8))}};
}

Seeds session_files() {
    return {
        {"all-switches", text("{\"do_update_u5_firmware\": true, \"do_update_917_firmware\": false, "
                              "\"do_update_917_radio_stack\": true, \"do_update_resources\": false}")},
        {"some-switches", text("{\"do_update_resources\": false, \"other\": [1, 2, {\"x\": null}]}")},
        {"pointer", text("/ext/update/Release 2/update.json")},
    };
}

Bytes anim(uint32_t fps, uint32_t bpp, uint32_t w, uint32_t h, uint32_t frames) {
    // Seven little-endian 32-bit words come first, then w × h × bpp × frames pixel bytes. For
    // example, "grey" carries 16 × 8 × 1 × 3 = 384 bytes.
    Bytes out;
    for(uint32_t v : {105u, 0u, fps, bpp, w, h, frames}) {
        for(int i = 0; i < 4; i++) out.push_back((uint8_t)(v >> (8 * i)));
    }
    append(out, ramp((size_t)w * h * bpp * frames, 1));
    return out;
}

Seeds anim_file() {
    return {{"grey", anim(10, 1, 16, 8, 3)}, {"colour", anim(25, 3, 12, 6, 2)}};
}

Seeds lvgl_image() {
    PackPicture picture;
    picture.width = 9;
    picture.height = 5;
    // Every third of the 45 pixels is lit. The same picture is then encoded in each of the four
    // formats, keyed by the format's integer value.
    for(uint32_t i = 0; i < picture.width * picture.height; i++) {
        const bool on = (i % 3) == 0;
        picture.rgba.insert(picture.rgba.end(), {(uint8_t)(on ? 255 : 0), (uint8_t)(on ? 200 : 0), 40, 255});
    }
    Seeds out;
    for(PackImageFormat f : {PackImageFormat::I1, PackImageFormat::L8, PackImageFormat::RGB888, PackImageFormat::ARGB8888}) {
        out["format-" + std::to_string((int)f)] = pack_image_encode(picture, f);
    }
    return out;
}

// Events of fuzz_usb_pd (see its header): 'C' line states, 'M' a received message, 'R' a request.
Bytes pd_message(uint8_t type, uint8_t id, const std::vector<uint32_t>& objects) {
    // The message is built and encoded by the protocol's own code, then framed as an 'M' event
    // followed by the SOP ordered set, the size and the bytes.
    PdHeader h = {type, PdDataRoleDFP, PdRevision30, PdPowerRoleSrc, id, (uint8_t)objects.size(), false};
    uint8_t buffer[PD_MESSAGE_MAX];
    uint8_t size = pd_message_build(buffer, pd_header_encode(&h), objects.data(), (uint8_t)objects.size());
    return joined({'M', PdOrdSetSOP0, size}, Bytes(buffer, buffer + size));
}

Seeds usb_pd() {
    const uint32_t fixed_5v = (1u << 29) | (100u << 10) | 300u;   // dual-role flags, 5 V, 3 A
    const uint32_t fixed_9v = (180u << 10) | 300u;                  // 9 V, 3 A
    const uint32_t fixed_15v = (300u << 10) | 200u;                 // 15 V, 2 A
    const uint32_t pps = (3u << 30) | (110u << 17) | (33u << 8) | 60u; // 3.3 to 11 V, 3 A
    // Source capabilities, Accept and PS_RDY follow with message ids 0, 1 and 2. The pps seed
    // continues from this contract with ids 3 to 5.
    Bytes contract = {'C', 0, 2};
    for(const Bytes& m : {pd_message(PdMsgSourceCaps, 0, {fixed_5v, fixed_9v, fixed_15v, pps}),
                          pd_message(PdMsgAccept, 1, {}), pd_message(PdMsgPsRdy, 2, {})}) {
        append(contract, m);
    }
    Bytes pps_run = contract;
    for(const Bytes& m : {Bytes{'R', 90, 20}, pd_message(PdMsgAccept, 3, {}), pd_message(PdMsgPsRdy, 4, {}),
                          Bytes{'K'}, pd_message(PdMsgGetSinkCap, 5, {}), Bytes{'H'}}) {
        append(pps_run, m);
    }
    return {{"contract", contract}, {"pps", pps_run}};
}

Seeds sl_bootloader() {
    // The boot loader's menu up to the transfer, the transfer's answers, then the verdict.
    std::string menu = "Enter 'U' to start\r\nU\r\n1 Load\r\nb Change UART Baud Rate\r\n0 9600\r\n1 38400\r\n"
                       "2 230400\r\n3 460800\r\n4 921600\r\n5 115200\r\nBaud Rate was updated successfully!\r\n"
                       "Enter Next Command\r\nB\r\nEnter Wireless Image No(0-f)\r\n0\r\nSend NWP firmware(*.rps) \r\n";
    // Both seeds reuse the same transfer of six ACKs after a long-packet Send-Init.
    const Bytes transfer = kermit_answers(true, 6);
    Bytes stack = joined({0}, text(menu));
    append(stack, transfer);
    append(stack, text("\r\nUpgradation Successful\r\n"));
    std::string app_menu = menu;
    // The replaced lengths, 28 and 25, are exactly the lengths of the found prompts. The
    // application seed therefore differs only in its prompts, its first byte and its failing
    // verdict.
    app_menu.replace(app_menu.find("Enter Wireless Image No(0-f)"), 28, "Enter M4 Image No(1-f)");
    app_menu.replace(app_menu.find("Send NWP firmware(*.rps) "), 25, "Send MCU firmware(*.rps)");
    Bytes app = joined({1}, text(app_menu));
    append(app, transfer);
    append(app, text("Upgradation Failed\r\n"));
    return {{"stack-image", stack}, {"application-image", app}};
}

const std::map<std::string, std::function<Seeds()>>& makers() {
    // Built once on first use. The keys are the TARGET names that main accepts and lists in its
    // usage message.
    static const std::map<std::string, std::function<Seeds()>> table = {
        {"manifest", manifest},       {"dfu", dfu},
        {"tar", tar},                 {"resources_manifest", resources_manifest},
        {"decompress", decompress},   {"kermit_rx", kermit_rx},
        {"session_files", session_files}, {"anim_file", anim_file},
        {"lvgl_image", lvgl_image},   {"usb_pd", usb_pd},
        {"sl_bootloader", sl_bootloader},
    };
    return table;
}

} // namespace

int main(int argc, char** argv) {
    // A wrong argument count or unknown target exits 2 and lists every known target.
    if(argc != 3 || !makers().count(argv[1])) {
        fprintf(stderr, "usage: fuzz_seeds TARGET OUTDIR (targets:");
        for(const auto& m : makers()) fprintf(stderr, " %s", m.first.c_str());
        fprintf(stderr, ")\n");
        return 2;
    }
    try {
        // All of a target's seeds are built before any file is written. OUTDIR must already exist,
        // because ofstream does not create folders.
        for(const auto& [name, data] : makers().at(argv[1])()) {
            const std::string path = std::string(argv[2]) + "/" + name;
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char*>(data.data()), (std::streamsize)data.size());
            // A failed write throws, so files already written stay in place and the program exits
            // 1.
            if(!out) throw std::runtime_error("cannot write " + path);
            printf("%s: %zu bytes\n", name.c_str(), data.size());
        }
    } catch(const std::exception& e) {
        fprintf(stderr, "fuzz_seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
