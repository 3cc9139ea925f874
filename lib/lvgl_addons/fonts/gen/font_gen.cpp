// Turns a text-art font description into an LVGL font (the library's fmt_txt glyph tables, 1 bit per
// pixel). Runs at build time: font_gen INPUT.font OUTPUT.cpp.
//
// Description lines:
//   name NAME             C name of the font object
//   line_height N         pixels from one line to the next
//   base_line N           rows of the line below the base line
//   art_top N             blank rows above every glyph's art, which then has line_height - N rows
//   spacing N             blank columns after every glyph (default 1)
//   include FILE          glyphs of another description for characters not drawn here, on the same
//                         base line
//   scale2x FILE          every glyph of another description at twice its size, smoothed (EPX)
//   alias TO FROM         characters of TO take the glyphs of the same positions in FROM
//   char C                a glyph follows: C is one printable character, "space" or U+XXXX; then its
//                         rows, '#' for ink and '.' for paper, all of one width
// '#' starts a comment only at the start of a line outside glyph art.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Glyph {
    std::vector<std::string> rows; // top row first
    int ascent = 0; // rows of `rows` above the base line
};

struct Font {
    std::string name;
    int line_height = 0;
    int base_line = 0;
    int art_top = 0;
    int spacing = 1;
    std::map<uint32_t, Glyph> glyphs;
};

[[noreturn]] void fail(const std::string& where, const std::string& what) {
    std::fprintf(stderr, "font_gen: %s: %s\n", where.c_str(), what.c_str());
    std::exit(1);
}

std::string dir_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

uint32_t parse_char(const std::string& token, const std::string& where) {
    if(token == "space") return ' ';
    if(token.size() > 2 && token[0] == 'U' && token[1] == '+') return (uint32_t)std::stoul(token.substr(2), nullptr, 16);
    if(token.size() == 1 && token[0] > ' ' && token[0] < 0x7F) return (uint8_t)token[0];
    fail(where, "bad character '" + token + "'");
}

// EPX: each pixel becomes four, taking a neighbour's value where two neighbours agree, so that
// diagonals stay diagonals instead of stairs.
Glyph scale2x(const Glyph& g) {
    int h = (int)g.rows.size();
    int w = h ? (int)g.rows[0].size() : 0;
    auto at = [&](int x, int y) { return x < 0 || y < 0 || x >= w || y >= h ? '.' : g.rows[y][x]; };
    Glyph out;
    out.ascent = g.ascent * 2;
    out.rows.assign(h * 2, std::string(w * 2, '.'));
    for(int y = 0; y < h; y++) {
        for(int x = 0; x < w; x++) {
            char p = at(x, y), a = at(x, y - 1), b = at(x + 1, y), c = at(x - 1, y), d = at(x, y + 1);
            char e0 = (c == a && c != d && a != b) ? a : p;
            char e1 = (a == b && a != c && b != d) ? b : p;
            char e2 = (d == c && d != b && c != a) ? c : p;
            char e3 = (b == d && b != a && d != c) ? d : p;
            out.rows[y * 2][x * 2] = e0;
            out.rows[y * 2][x * 2 + 1] = e1;
            out.rows[y * 2 + 1][x * 2] = e2;
            out.rows[y * 2 + 1][x * 2 + 1] = e3;
        }
    }
    return out;
}

Font load(const std::string& path) {
    std::ifstream in(path);
    if(!in) fail(path, "cannot open");
    Font f;
    std::string line;
    int line_no = 0;
    uint32_t current = 0;
    Glyph* glyph = nullptr;
    auto finish_glyph = [&](const std::string& where) {
        if(!glyph) return;
        int want = f.line_height - f.art_top;
        if((int)glyph->rows.size() != want) {
            fail(where, "glyph U+" + std::to_string(current) + " has " + std::to_string(glyph->rows.size()) +
                            " rows, not " + std::to_string(want));
        }
        glyph->rows.insert(glyph->rows.begin(), f.art_top, std::string(glyph->rows[0].size(), '.'));
        glyph->ascent = f.line_height - f.base_line;
        glyph = nullptr;
    };
    while(std::getline(in, line)) {
        line_no++;
        std::string where = path + ":" + std::to_string(line_no);
        if(!line.empty() && line.back() == '\r') line.pop_back();
        if(glyph && !line.empty() && (line[0] == '#' || line[0] == '.') && line.find(' ') == std::string::npos) {
            if(line.find_first_not_of("#.") != std::string::npos) fail(where, "art rows hold only '#' and '.'");
            if(!glyph->rows.empty() && line.size() != glyph->rows[0].size()) fail(where, "rows of one glyph differ in width");
            glyph->rows.push_back(line);
            continue;
        }
        finish_glyph(where);
        if(line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string key, value, value2;
        words >> key >> value >> value2;
        if(key == "name") f.name = value;
        else if(key == "line_height") f.line_height = std::stoi(value);
        else if(key == "base_line") f.base_line = std::stoi(value);
        else if(key == "art_top") f.art_top = std::stoi(value);
        else if(key == "spacing") f.spacing = std::stoi(value);
        else if(key == "include" || key == "scale2x") {
            Font other = load(dir_of(path) + "/" + value);
            for(auto& [code, g] : other.glyphs) {
                if(key == "scale2x") f.glyphs[code] = scale2x(g);
                else f.glyphs.emplace(code, g);
            }
        } else if(key == "alias") {
            if(value.size() != value2.size()) fail(where, "alias lists differ in length");
            for(size_t i = 0; i < value.size(); i++) {
                auto from = f.glyphs.find((uint8_t)value2[i]);
                if(from == f.glyphs.end()) fail(where, std::string("alias of undrawn '") + value2[i] + "'");
                f.glyphs[(uint8_t)value[i]] = from->second;
            }
        } else if(key == "char") {
            if(f.line_height <= 0 || f.art_top >= f.line_height) fail(where, "line_height/art_top first");
            current = parse_char(value, where);
            glyph = &f.glyphs[current];
            *glyph = Glyph{};
        } else {
            fail(where, "unknown key '" + key + "'");
        }
    }
    finish_glyph(path + ":end");
    return f;
}

struct Packed {
    std::vector<uint8_t> bits;
    int box_w = 0, box_h = 0, ofs_x = 0, ofs_y = 0, adv = 0;
};

// Crops the glyph to its ink and packs it one bit per pixel, rows continuous, most significant first.
Packed pack(const Glyph& g, int spacing) {
    Packed p;
    int h = (int)g.rows.size();
    int w = h ? (int)g.rows[0].size() : 0;
    p.adv = w + spacing;
    int top = h, bottom = -1, left = w, right = -1;
    for(int y = 0; y < h; y++) {
        for(int x = 0; x < w; x++) {
            if(g.rows[y][x] != '#') continue;
            top = std::min(top, y);
            bottom = std::max(bottom, y);
            left = std::min(left, x);
            right = std::max(right, x);
        }
    }
    if(bottom < 0) return p;
    p.box_w = right - left + 1;
    p.box_h = bottom - top + 1;
    p.ofs_x = left;
    p.ofs_y = g.ascent - 1 - bottom;
    int bit = 0;
    p.bits.assign((p.box_w * p.box_h + 7) / 8, 0);
    for(int y = top; y <= bottom; y++) {
        for(int x = left; x <= right; x++, bit++) {
            if(g.rows[y][x] == '#') p.bits[bit >> 3] |= (uint8_t)(0x80 >> (bit & 7));
        }
    }
    return p;
}

void write(const Font& f, const std::string& in_path, const std::string& out_path) {
    for(uint32_t c = 0x20; c < 0x7F; c++) {
        if(!f.glyphs.count(c)) fail(in_path, "printable ASCII incomplete: no glyph for '" + std::string(1, (char)c) + "'");
    }
    std::ostringstream o;
    o << "// Generated by font_gen from " << in_path.substr(in_path.rfind('/') + 1) << "; edit the description.\n";
    o << "#include \"lv_addons_fonts.h\"\n\nnamespace {\n\n";
    std::vector<Packed> packed;
    std::vector<uint32_t> codes;
    for(auto& [code, g] : f.glyphs) {
        codes.push_back(code);
        packed.push_back(pack(g, f.spacing));
    }
    o << "const uint8_t glyph_bitmap[] = {\n";
    std::vector<uint32_t> index;
    uint32_t offset = 0;
    for(size_t i = 0; i < packed.size(); i++) {
        index.push_back(offset);
        o << "    /* U+" << std::hex << codes[i] << std::dec << " */";
        for(uint8_t b : packed[i].bits) o << " 0x" << std::hex << (int)b << std::dec << ",";
        o << "\n";
        offset += (uint32_t)packed[i].bits.size();
    }
    o << "    0x00,\n};\n\n";
    o << "const lv_font_fmt_txt_glyph_dsc_t glyph_dsc[] = {\n    {0, 0, 0, 0, 0, 0}, // glyph id 0: none\n";
    for(size_t i = 0; i < packed.size(); i++) {
        const Packed& p = packed[i];
        o << "    {" << index[i] << ", " << p.adv * 16 << ", " << p.box_w << ", " << p.box_h << ", " << p.ofs_x << ", "
          << p.ofs_y << "},\n";
    }
    o << "};\n\n";
    // One map per run of consecutive code points; glyph ids follow the code points.
    o << "const lv_font_fmt_txt_cmap_t cmaps[] = {\n";
    int cmap_num = 0;
    for(size_t i = 0; i < codes.size();) {
        size_t j = i + 1;
        while(j < codes.size() && codes[j] == codes[j - 1] + 1) j++;
        o << "    {" << codes[i] << ", " << (j - i) << ", " << (i + 1)
          << ", nullptr, nullptr, 0, LV_FONT_FMT_TXT_CMAP_FORMAT0_TINY},\n";
        cmap_num++;
        i = j;
    }
    o << "};\n\n";
    o << "const lv_font_fmt_txt_dsc_t font_dsc = {glyph_bitmap, glyph_dsc, cmaps, nullptr, 0, " << cmap_num
      << ", 1, 0, 0};\n\n} // namespace\n\n";
    o << "extern \"C\" const lv_font_t " << f.name << " = {\n"
      << "    lv_font_get_glyph_dsc_fmt_txt,\n    lv_font_get_bitmap_fmt_txt,\n    nullptr,\n"
      << "    " << f.line_height << ", // line height\n    " << f.base_line << ", // base line\n"
      << "    LV_FONT_SUBPX_NONE,\n    0,\n    -1,\n    1,\n    &font_dsc,\n    nullptr,\n    nullptr,\n};\n";
    std::ofstream out(out_path);
    out << o.str();
    if(!out) fail(out_path, "cannot write");
}

} // namespace

int main(int argc, char** argv) {
    if(argc != 3) {
        std::fprintf(stderr, "usage: font_gen INPUT.font OUTPUT.cpp\n");
        return 2;
    }
    Font f = load(argv[1]);
    if(f.name.empty()) fail(argv[1], "no name");
    write(f, argv[1], argv[2]);
    return 0;
}
