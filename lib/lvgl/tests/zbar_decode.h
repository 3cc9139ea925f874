#pragma once
// Decodes QR codes in pictures with zbarimg (zbar-tools), an oracle independent of our encoder.
#include <string>
#include <vector>

#include "png_io.h"

// The decoded text, or "" when zbarimg finds no code. `name` names the PNG written to the working
// directory for it (kept for looking at after a failure).
std::string zbar_decode(const PngImage& image, const std::string& name);
// Several pictures in one zbarimg run (it starts slowly): the texts it read, in picture order, with
// nothing for a picture it could not read. The texts must not hold newlines.
std::vector<std::string> zbar_decode_all(const std::vector<PngImage>& images, const std::string& name);
