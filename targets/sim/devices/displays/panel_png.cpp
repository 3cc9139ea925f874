/*
 * Writes and reads 8-bit PNG files through libpng and draws the two panel images as enlarged
 * pictures. write_front_png() and write_back_png() only expand their input into a larger buffer
 * and hand it to write_png(), which streams it row by row through libpng's write API. read_png()
 * uses libpng's simplified API and converts any input to grey or RGB. Every function reports
 * failure by returning false rather than throwing.
 */
#include "panel_png.h"

#include <png.h>

#include <cstdio>
#include <memory>

namespace sim {

namespace {
// Input sizes that write_front_png() and write_back_png() demand exactly.
constexpr unsigned kFrontWidth = 72, kFrontHeight = 16, kBackWidth = 160, kBackHeight = 80;
// Fill for every output pixel outside an LED's lit square.
constexpr uint8_t kGap = 0x10;

// Lets unique_ptr close the file on every return path, including after a libpng error.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
} // namespace

bool write_png(const std::string& path, unsigned width, unsigned height, unsigned channels,
               const std::vector<uint8_t>& pixels) {
    // A pixel buffer of any other size is rejected before a file is created.
    if((channels != 1 && channels != 3) || pixels.size() != size_t(width) * height * channels) return false;
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if(!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if(!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // libpng reports write errors by long-jumping back here; the structs are freed, and the file
    // is closed when `file` goes out of scope.
    if(setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, width, height, 8, channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for(unsigned y = 0; y < height; y++) {
        png_write_row(png, const_cast<png_bytep>(&pixels[size_t(y) * width * channels]));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool read_png(const std::string& path, unsigned* width, unsigned* height, unsigned* channels,
              std::vector<uint8_t>* pixels) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if(!png_image_begin_read_from_file(&image, path.c_str())) return false;
    const bool grey = !(image.format & PNG_FORMAT_FLAG_COLOR);
    // Asks libpng to convert whatever the file holds to 8-bit grey or RGB, so `channels` comes
    // back as 1 or 3.
    image.format = grey ? PNG_FORMAT_GRAY : PNG_FORMAT_RGB;
    // Sized for the converted format; the row stride of 0 in the finish call means rows are packed
    // with no padding.
    pixels->resize(PNG_IMAGE_SIZE(image));
    if(!png_image_finish_read(&image, nullptr, pixels->data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    *width = image.width;
    *height = image.height;
    *channels = grey ? 1 : 3;
    return true;
}

bool write_front_png(const std::string& path, const std::vector<uint8_t>& rgb, unsigned pitch) {
    // Pitch 3 gives a border of 1 and leaves a single lit pixel per cell; smaller pitches would
    // leave none.
    if(rgb.size() != kFrontWidth * kFrontHeight * 3 || pitch < 3) return false;
    const unsigned w = kFrontWidth * pitch, h = kFrontHeight * pitch;
    std::vector<uint8_t> out(size_t(w) * h * 3, kGap);
    // Pitch 8 gives 2, so each lit square spans pixels 2 to 5 of its cell; pitch 16 gives 3.
    const unsigned border = pitch / 8 + 1; // the dark frame between neighbouring LEDs
    for(unsigned y = 0; y < h; y++) {
        for(unsigned x = 0; x < w; x++) {
            const unsigned cx = x % pitch, cy = y % pitch;
            if(cx < border || cy < border || cx >= pitch - border || cy >= pitch - border) continue;
            // Each output pixel takes its colour from the LED whose cell contains it.
            const uint8_t* src = &rgb[((y / pitch) * kFrontWidth + x / pitch) * 3];
            uint8_t* dst = &out[(size_t(y) * w + x) * 3];
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
        }
    }
    return write_png(path, w, h, 3, out);
}

bool write_back_png(const std::string& path, const std::vector<uint8_t>& grey, unsigned scale) {
    if(grey.size() != kBackWidth * kBackHeight || scale == 0) return false;
    const unsigned w = kBackWidth * scale, h = kBackHeight * scale;
    std::vector<uint8_t> out(size_t(w) * h);
    for(unsigned y = 0; y < h; y++) {
        // Nearest-neighbour scaling: each source pixel fills a scale x scale block.
        for(unsigned x = 0; x < w; x++) out[size_t(y) * w + x] = grey[(y / scale) * kBackWidth + x / scale];
    }
    return write_png(path, w, h, 1, out);
}

} // namespace sim
