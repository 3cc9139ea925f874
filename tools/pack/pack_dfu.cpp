/*
 * Assembles DfuSe files in memory. pack_dfu_build writes the prefix, one target prefix whose size
 * and element count are summed from the elements, each element header followed by its data, and
 * then the suffix. pack_dfu_seal then fills the suffix's last four bytes with the CRC. The structs
 * are appended as raw bytes, so their declared layout and the host byte order determine the bytes
 * in the file.
 */
#include "pack_dfu.h"

#include "toolbox/crc32_calc.h"
#include "toolbox/update_lib/dfu_file.h"

#include <cstring>

namespace {
template <typename T>
void append(std::vector<uint8_t>& out, const T& value) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof(T));
}
} // namespace

void pack_dfu_seal(std::vector<uint8_t>& dfu) {
    // The stored CRC is the inverted CRC of everything before it, so the whole file's CRC-32 is
    // the residue 0xFFFFFFFF.
    uint32_t crc = ~crc32_calc_buffer(0, dfu.data(), dfu.size() - 4);
    // The vector must already end in its four-byte CRC slot. Any later change to an earlier byte
    // needs another seal.
    std::memcpy(dfu.data() + dfu.size() - 4, &crc, 4);
}

std::vector<uint8_t> pack_dfu_build(const std::vector<PackDfuElement>& elements, const PackDfuIds& ids) {
    std::vector<uint8_t> body;
    TargetPrefix target = {};
    std::memcpy(target.szSignature, "Target", 6);
    target.bTargetNamed = 1;
    std::strncpy(target.szTargetName, "ST...", sizeof(target.szTargetName) - 1);
    // Counts element headers and data but not the target prefix itself: elements of 100 and 20
    // bytes give 2 * DFU_FILE_ELEMENT_HEADER_SIZE + 120.
    uint32_t target_size = 0;
    for(const PackDfuElement& element : elements) {
        target_size += DFU_FILE_ELEMENT_HEADER_SIZE + (uint32_t)element.data.size();
    }
    target.dwTargetSize = target_size;
    target.dwNbElements = (uint32_t)elements.size();
    append(body, target);
    for(const PackDfuElement& element : elements) {
        ImageElementHeader header = {element.address, (uint32_t)element.data.size()};
        append(body, header);
        body.insert(body.end(), element.data.begin(), element.data.end());
    }

    std::vector<uint8_t> dfu;
    DfuPrefix prefix = {};
    std::memcpy(prefix.szSignature, "DfuSe", 5);
    prefix.bVersion = 1;
    // Covers the prefix and the body but not the suffix, which is appended after this.
    prefix.DFUImageSize = (uint32_t)(DFU_FILE_PREFIX_SIZE + body.size());
    prefix.bTargets = 1;
    append(dfu, prefix);
    dfu.insert(dfu.end(), body.begin(), body.end());
    DfuSuffix suffix = {};
    suffix.bcdDevice = ids.device;
    suffix.idProduct = ids.product;
    suffix.idVendor = ids.vendor;
    suffix.bcdDFU = DFU_FILE_BCD_DFU;
    suffix.ucDfuSignature_U = 'U';
    suffix.ucDfuSignature_F = 'F';
    suffix.ucDfuSignature_D = 'D';
    suffix.bLength = DFU_FILE_SUFFIX_SIZE;
    append(dfu, suffix);
    // Sealing comes last because the CRC covers every byte before it, including the suffix fields
    // just written.
    pack_dfu_seal(dfu);
    return dfu;
}
