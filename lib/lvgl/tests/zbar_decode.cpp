/*
 * Writes each image to a PNG file and reads all of them in a single zbarimg run through a shell
 * pipe. It collects the program's output and splits it into lines, one decoded text per line.
 */
#include "zbar_decode.h"

#include <cstdio>

std::vector<std::string> zbar_decode_all(const std::vector<PngImage>& images, const std::string& name) {
    std::string command = "zbarimg --raw -q";
    for(size_t i = 0; i < images.size(); i++) {
        std::string path = name + "_" + std::to_string(i) + ".qr.png";
        // If any image cannot be written, no decode is attempted and the result is empty.
        if(!png_write(path, images[i])) return {};
        command += " '" + path + "'";
    }
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if(pipe == nullptr) return {};
    std::string out;
    char chunk[4096];
    size_t n;
    while((n = fread(chunk, 1, sizeof(chunk), pipe)) > 0) out.append(chunk, n);
    pclose(pipe);
    // --raw ends each decoded symbol with a newline.
    std::vector<std::string> texts;
    size_t start = 0;
    // Text after the last newline is not kept.
    for(size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) texts.push_back(out.substr(start, end - start));
    return texts;
}

std::string zbar_decode(const PngImage& image, const std::string& name) {
    std::vector<std::string> texts = zbar_decode_all({image}, name);
    // Returns the first decoded text, or "" when nothing was read.
    return texts.empty() ? "" : texts[0];
}
