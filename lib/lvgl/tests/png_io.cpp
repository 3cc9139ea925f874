/*
 * Reads and writes 8-bit grey or RGB PNG files through libpng and makes enlarged copies of images.
 * Pixels are packed row after row with the channels of a pixel side by side, so row y starts at y
 * * width * channels. Both file functions move one row at a time between that buffer and libpng.
 * When libpng hits an error it jumps back to the setjmp point, which frees the libpng structures
 * and closes the file before returning false.
 */
#include "png_io.h"

#include <png.h>

#include <cstdio>

bool png_write(const std::string& path, const PngImage& image) {
    FILE* f = fopen(path.c_str(), "wb");
    if(!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // setjmp returns nonzero only when libpng jumps back here after an error, so this branch is
    // the cleanup path for everything below.
    if(setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(f);
        return false;
    }
    png_init_io(png, f);
    // One channel is written as grey and any other count as RGB, always 8 bits per sample.
    png_set_IHDR(png, info, image.width, image.height, 8, image.channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for(int y = 0; y < image.height; y++) {
        // The size_t cast keeps the offset from overflowing int; for example, row 2 of a 4-wide
        // RGB image starts at 2 * 4 * 3 = 24.
        png_write_row(png, image.pixels.data() + (size_t)y * image.width * image.channels);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    fclose(f);
    return true;
}

bool png_read(const std::string& path, PngImage* image) {
    FILE* f = fopen(path.c_str(), "rb");
    if(!f) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if(setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    int type = png_get_color_type(png, info);
    // Palette, alpha and 16-bit files are refused here, before *image is touched.
    if(png_get_bit_depth(png, info) != 8 || (type != PNG_COLOR_TYPE_GRAY && type != PNG_COLOR_TYPE_RGB)) {
        png_destroy_read_struct(&png, &info, nullptr);
        fclose(f);
        return false;
    }
    image->width = (int)png_get_image_width(png, info);
    image->height = (int)png_get_image_height(png, info);
    image->channels = type == PNG_COLOR_TYPE_GRAY ? 1 : 3;
    // The buffer is sized and zeroed first so that png_read_row can fill each row in place.
    image->pixels.assign((size_t)image->width * image->height * image->channels, 0);
    for(int y = 0; y < image->height; y++) {
        png_read_row(png, image->pixels.data() + (size_t)y * image->width * image->channels, nullptr);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(f);
    return true;
}

// Nearest-neighbour enlargement: output pixel (x, y) copies source pixel (x / factor, y / factor),
// so with factor 8 output pixel (17, 3) comes from source (2, 0).
PngImage png_scale(const PngImage& image, int factor) {
    PngImage out;
    out.width = image.width * factor;
    out.height = image.height * factor;
    out.channels = image.channels;
    out.pixels.resize((size_t)out.width * out.height * out.channels);
    for(int y = 0; y < out.height; y++) {
        for(int x = 0; x < out.width; x++) {
            for(int c = 0; c < out.channels; c++) {
                out.pixels[((size_t)y * out.width + x) * out.channels + c] =
                    image.pixels[((size_t)(y / factor) * image.width + x / factor) * image.channels + c];
            }
        }
    }
    return out;
}
