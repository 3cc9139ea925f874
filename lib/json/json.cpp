// The cJSON subset of include/cjson/cJSON.h. Parsing reads at most `length` bytes and never recurses
// deeper than JSON_LITE_NESTING_LIMIT; printing builds the text in one growing buffer.
#include "include/cjson/cJSON.h"

#include <float.h>
#include <limits.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef JSON_LITE_NAMESPACE
namespace JSON_LITE_NAMESPACE {
#endif

namespace {

// A parse cursor over a byte range that need not be NUL-terminated. Reads go through can_read or
// at, except peek, which callers use only after checking can_read(1). depth counts the arrays and
// objects open at the cursor.
struct Input {
    const unsigned char* text;
    size_t length;
    size_t offset;
    size_t depth;

    bool can_read(size_t n) const { return offset + n <= length; }
    bool at(unsigned char c) const { return can_read(1) && text[offset] == c; }
    unsigned char peek() const { return text[offset]; }
};

// calloc zeroes every field, so a new item has null links, type cJSON_Invalid and no strings, and
// cJSON_Delete can free it at any stage of filling.
cJSON* new_item() { return static_cast<cJSON*>(calloc(1, sizeof(cJSON))); }

void skip_whitespace(Input* in) {
    while(in->can_read(1) && in->peek() <= 32) in->offset++;
}

int saturate(double number) {
    // Out-of-range values clamp: 3e9 gives INT_MAX and -3e9 gives INT_MIN. In range, the cast
    // truncates toward zero, so 2.9 gives 2.
    if(number >= INT_MAX) return INT_MAX;
    if(number <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(number);
}

bool is_number_char(unsigned char c) { return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == 'e' || c == 'E' || c == '.'; }

bool parse_number(cJSON* item, Input* in) {
    // Collects the longest run of number characters, then lets strtod decide how much of it is a
    // number. For "1.5e," the run is "1.5e" and strtod takes "1.5", so the offset advances by 3
    // and the stray "e" is left for the caller.
    size_t n = 0;
    while(in->can_read(n + 1) && is_number_char(in->text[in->offset + n])) n++;
    // strtod needs a terminated copy; long digit runs (bounded by the input) get one from the heap.
    char small[64];
    char* digits = n < sizeof(small) ? small : static_cast<char*>(malloc(n + 1));
    // A failed heap copy fails the whole parse.
    if(!digits) return false;
    memcpy(digits, in->text + in->offset, n);
    digits[n] = '\0';
    char* end = nullptr;
    double number = strtod(digits, &end);
    size_t used = static_cast<size_t>(end - digits);
    if(digits != small) free(digits);
    // A run with no number at its start, such as a lone "-", is refused.
    if(used == 0) return false;
    item->type = cJSON_Number;
    item->valuedouble = number;
    item->valueint = saturate(number);
    in->offset += used;
    return true;
}

int hex_value(unsigned char c) {
    if(c >= '0' && c <= '9') return c - '0';
    if(c >= 'a' && c <= 'f') return c - 'a' + 10;
    if(c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Four hex digits at `p` (the caller checked they are inside the input). Like cJSON, a group that is
// not hex reads as 0, which ends the text there.
uint32_t parse_hex4(const unsigned char* p) {
    uint32_t v = 0;
    for(int i = 0; i < 4; i++) {
        int h = hex_value(p[i]);
        if(h < 0) return 0;
        v = (v << 4) | static_cast<uint32_t>(h);
    }
    return v;
}

// A \u escape at `p` (pointing at the backslash), up to `end`: its UTF-8 form into `out`; the
// escape's length in the input, 0 when it is invalid.
size_t utf16_to_utf8(const unsigned char* p, const unsigned char* end, unsigned char* out, size_t* out_length) {
    if(end - p < 6) return 0;
    uint32_t first = parse_hex4(p + 2);
    // A low surrogate with no high surrogate before it is refused.
    if(first >= 0xDC00 && first <= 0xDFFF) return 0;
    uint32_t code = first;
    size_t used = 6;
    if(first >= 0xD800 && first <= 0xDBFF) {
        if(end - p < 12 || p[6] != '\\' || p[7] != 'u') return 0;
        uint32_t second = parse_hex4(p + 8);
        if(second < 0xDC00 || second > 0xDFFF) return 0;
        code = 0x10000 + (((first & 0x3FF) << 10) | (second & 0x3FF));
        used = 12;
    }
    size_t n;
    unsigned char lead;
    if(code < 0x80) {
        n = 1;
        lead = 0x00;
    } else if(code < 0x800) {
        n = 2;
        lead = 0xC0;
    } else if(code < 0x10000) {
        n = 3;
        lead = 0xE0;
    } else {
        n = 4;
        lead = 0xF0;
    }
    for(size_t i = n - 1; i > 0; i--) {
        out[i] = static_cast<unsigned char>((code | 0x80) & 0xBF);
        code >>= 6;
    }
    out[0] = static_cast<unsigned char>(n > 1 ? (code | lead) : code);
    *out_length = n;
    return used;
}

// A string literal at the input's position (the opening quote) into a new heap text.
char* parse_string_text(Input* in) {
    if(!in->at('"')) return nullptr;
    const unsigned char* start = in->text + in->offset + 1;
    const unsigned char* limit = in->text + in->length;
    const unsigned char* p = start;
    size_t escapes = 0;
    // First pass: finds the closing quote, stepping over the byte after each backslash so \" does
    // not end the string. It also counts escapes to size the output.
    while(p < limit && *p != '"') {
        if(*p == '\\') {
            // A backslash as the last byte of the input is refused.
            if(p + 1 >= limit) return nullptr;
            escapes++;
            p++;
        }
        p++;
    }
    // A string with no closing quote is refused.
    if(p >= limit) return nullptr;
    const unsigned char* end = p;
    // An escape never grows: \uXXXX (6 bytes) gives at most 3 bytes, a surrogate pair (12) 4.
    char* out = static_cast<char*>(malloc(static_cast<size_t>(end - start) - escapes + 1));
    // For "a\nb" there are 4 bytes between the quotes and 1 escape, so 4 bytes are allocated:
    // three characters plus the NUL.
    if(!out) return nullptr;
    unsigned char* o = reinterpret_cast<unsigned char*>(out);
    // Second pass. The first pass skipped the byte after each backslash, so p[1] below always lies
    // before end.
    for(p = start; p < end;) {
        if(*p != '\\') {
            *o++ = *p++;
            continue;
        }
        switch(p[1]) {
        case 'b': *o++ = '\b'; break;
        case 'f': *o++ = '\f'; break;
        case 'n': *o++ = '\n'; break;
        case 'r': *o++ = '\r'; break;
        case 't': *o++ = '\t'; break;
        case '"':
        case '\\':
        case '/': *o++ = p[1]; break;
        case 'u': {
            size_t produced = 0;
            size_t used = utf16_to_utf8(p, end, o, &produced);
            if(used == 0) {
                free(out);
                return nullptr;
            }
            o += produced;
            p += used;
            continue;
        }
        // Any other escape letter refuses the whole string.
        default: free(out); return nullptr;
        }
        p += 2;
    }
    *o = '\0';
    // The cursor moves past the closing quote.
    in->offset = static_cast<size_t>(end - in->text) + 1;
    return out;
}

// Declared ahead because parse_members and parse_value call each other.
bool parse_value(cJSON* item, Input* in);

// Reads an array's or object's members between `open`'s bracket and `close`: each member is a child
// appended in order (cJSON keeps the last child in the first child's `prev`), an object's with its key.
bool parse_members(cJSON* item, Input* in, int type, char close) {
    // Depth rises before anything is read, so with a limit of 32 the 33rd nested opening bracket
    // fails.
    if(++in->depth > JSON_LITE_NESTING_LIMIT) return false;
    item->type = type;
    in->offset++;
    skip_whitespace(in);
    // An empty container such as "[]" or "{ }" leaves child null.
    if(!in->at(close)) {
        cJSON* tail = nullptr;
        for(;;) {
            // Each child is linked in before it is parsed. If its parse fails, it is still
            // reachable from the root, and the cJSON_Delete in cJSON_ParseWithLength frees it with
            // the rest.
            cJSON* child = new_item();
            if(!child) return false;
            if(tail) {
                tail->next = child;
                child->prev = tail;
            } else {
                item->child = child;
            }
            tail = child;
            // Runs on every member, so the first child's prev always points at the newest tail.
            item->child->prev = tail;
            skip_whitespace(in);
            // An object member needs a string key, then a colon, before its value.
            if(type == cJSON_Object) {
                child->string = parse_string_text(in);
                if(!child->string) return false;
                skip_whitespace(in);
                if(!in->at(':')) return false;
                in->offset++;
                skip_whitespace(in);
            }
            if(!parse_value(child, in)) return false;
            skip_whitespace(in);
            // A missing comma ends the list. A comma always starts another member, so "[1,]" fails
            // when parse_value meets the bracket.
            if(!in->at(',')) break;
            in->offset++;
        }
        if(!in->at(close)) return false;
    }
    in->offset++;
    in->depth--;
    return true;
}

bool parse_array(cJSON* item, Input* in) {
    return parse_members(item, in, cJSON_Array, ']');
}

bool parse_object(cJSON* item, Input* in) {
    return parse_members(item, in, cJSON_Object, '}');
}

bool literal(Input* in, const char* word) {
    size_t n = strlen(word);
    // On a mismatch the offset is unchanged, so the next test sees the same position.
    if(!in->can_read(n) || memcmp(in->text + in->offset, word, n) != 0) return false;
    in->offset += n;
    return true;
}

bool parse_value(cJSON* item, Input* in) {
    if(!in->can_read(1)) return false;
    if(literal(in, "null")) {
        item->type = cJSON_NULL;
        return true;
    }
    if(literal(in, "false")) {
        item->type = cJSON_False;
        return true;
    }
    if(literal(in, "true")) {
        item->type = cJSON_True;
        item->valueint = 1;
        return true;
    }
    // After the literals, the first byte picks the kind. A leading '+' or '.' starts nothing and
    // is refused.
    unsigned char c = in->peek();
    if(c == '"') {
        item->valuestring = parse_string_text(in);
        if(!item->valuestring) return false;
        item->type = cJSON_String;
        return true;
    }
    if(c == '-' || (c >= '0' && c <= '9')) return parse_number(item, in);
    if(c == '[') return parse_array(item, in);
    if(c == '{') return parse_object(item, in);
    return false;
}

// ---- printing ---------------------------------------------------------------------------------------

struct Output {
    // text stays null until the first put, and after that it is always NUL-terminated. Once failed
    // is set, it stays set.
    char* text;
    size_t length;
    size_t capacity;
    bool failed;
};

void put(Output* out, const char* data, size_t n) {
    if(out->failed) return;
    // Grows to the smallest doubling of the capacity (64 at first) that holds the new bytes plus a
    // NUL. At length 60, adding 10 needs 71, so 64 becomes 128.
    if(out->length + n + 1 > out->capacity) {
        size_t capacity = out->capacity ? out->capacity : 64;
        while(out->length + n + 1 > capacity) capacity *= 2;
        char* grown = static_cast<char*>(realloc(out->text, capacity));
        // After a failed realloc, text still holds the old buffer and every later put is dropped.
        // cJSON_Print frees the buffer.
        if(!grown) {
            out->failed = true;
            return;
        }
        out->text = grown;
        out->capacity = capacity;
    }
    memcpy(out->text + out->length, data, n);
    out->length += n;
    out->text[out->length] = '\0';
}

void put_text(Output* out, const char* text) { put(out, text, strlen(text)); }

void put_tabs(Output* out, size_t n) {
    for(size_t i = 0; i < n; i++) put(out, "\t", 1);
}

// Relative tolerance: two values count as equal when they differ by at most one DBL_EPSILON of the
// larger magnitude.
bool same_double(double a, double b) {
    double larger = fabs(a) > fabs(b) ? fabs(a) : fabs(b);
    return fabs(a - b) <= larger * DBL_EPSILON;
}

void print_number(Output* out, const cJSON* item) {
    char buffer[32];
    double d = item->valuedouble;
    // JSON has no NaN or infinity, so these print as null.
    if(isnan(d) || isinf(d)) {
        snprintf(buffer, sizeof(buffer), "null");
    } else if(d == static_cast<double>(item->valueint) && !(d == 0 && signbit(d))) {
        snprintf(buffer, sizeof(buffer), "%d", item->valueint);
    } else {
        // 15 significant digits come first, so 0.1 prints as "0.1". When reading the text back
        // does not give the same double, 17 digits are used, which always round-trip.
        snprintf(buffer, sizeof(buffer), "%1.15g", d);
        if(!same_double(strtod(buffer, nullptr), d)) snprintf(buffer, sizeof(buffer), "%1.17g", d);
    }
    put_text(out, buffer);
}

void print_string(Output* out, const char* text) {
    put(out, "\"", 1);
    // A null text prints as "".
    for(const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p; p++) {
        char escaped[8];
        switch(*p) {
        case '"': put_text(out, "\\\""); break;
        case '\\': put_text(out, "\\\\"); break;
        case '\b': put_text(out, "\\b"); break;
        case '\f': put_text(out, "\\f"); break;
        case '\n': put_text(out, "\\n"); break;
        case '\r': put_text(out, "\\r"); break;
        case '\t': put_text(out, "\\t"); break;
        default:
            if(*p < 32) {
                snprintf(escaped, sizeof(escaped), "\\u%04x", *p);
                put_text(out, escaped);
            } else {
                put(out, reinterpret_cast<const char*>(p), 1);
            }
        }
    }
    put(out, "\"", 1);
}

void print_value(Output* out, const cJSON* item, size_t depth) {
    // Masking with 0xFF drops cJSON_StringIsConst (512) and any higher flag bits. Arrays print on
    // one line and objects one member per line with tabs, so {"a":[1,2]} prints as {, newline,
    // tab, "a":, tab, [1, 2], newline, }.
    switch(item->type & 0xFF) {
    case cJSON_NULL: put_text(out, "null"); break;
    case cJSON_False: put_text(out, "false"); break;
    case cJSON_True: put_text(out, "true"); break;
    case cJSON_Number: print_number(out, item); break;
    case cJSON_String: print_string(out, item->valuestring); break;
    case cJSON_Array:
        put(out, "[", 1);
        for(const cJSON* c = item->child; c; c = c->next) {
            print_value(out, c, depth + 1);
            if(c->next) put_text(out, ", ");
        }
        put(out, "]", 1);
        break;
    case cJSON_Object:
        put_text(out, "{\n");
        for(const cJSON* c = item->child; c; c = c->next) {
            put_tabs(out, depth + 1);
            print_string(out, c->string);
            put_text(out, ":\t");
            print_value(out, c, depth + 1);
            if(c->next) put(out, ",", 1);
            put(out, "\n", 1);
        }
        put_tabs(out, depth);
        put(out, "}", 1);
        break;
    // An item of any other type, such as cJSON_Invalid, fails the whole print, so cJSON_Print
    // returns null.
    default: out->failed = true;
    }
}

// Compares the low byte only, so a cJSON_StringIsConst item still matches its type.
bool has_type(const cJSON* item, int type) { return item && (item->type & 0xFF) == type; }

} // namespace

cJSON* cJSON_ParseWithLength(const char* value, size_t buffer_length) {
    if(!value || buffer_length == 0) return nullptr;
    Input in = {reinterpret_cast<const unsigned char*>(value), buffer_length, 0, 0};
    // A leading UTF-8 byte order mark is skipped.
    if(in.can_read(3) && memcmp(value, "\xEF\xBB\xBF", 3) == 0) in.offset = 3;
    cJSON* item = new_item();
    if(!item) return nullptr;
    skip_whitespace(&in);
    // On any failure, the whole partial tree hanging from item is freed.
    if(!parse_value(item, &in)) {
        cJSON_Delete(item);
        return nullptr;
    }
    return item;
}

// The length includes the terminating NUL, which skip_whitespace treats as whitespace if the
// parser reaches it.
cJSON* cJSON_Parse(const char* value) { return value ? cJSON_ParseWithLength(value, strlen(value) + 1) : nullptr; }

void cJSON_Delete(cJSON* item) {
    // Siblings are walked in a loop and only children are recursed into, so recursion depth
    // follows nesting, not list length. Keys flagged cJSON_StringIsConst are not freed.
    while(item) {
        cJSON* next = item->next;
        cJSON_Delete(item->child);
        if(!(item->type & cJSON_StringIsConst)) free(item->string);
        free(item->valuestring);
        free(item);
        item = next;
    }
}

char* cJSON_Print(const cJSON* item) {
    if(!item) return nullptr;
    Output out = {nullptr, 0, 0, false};
    print_value(&out, item, 0);
    if(out.failed) {
        free(out.text);
        return nullptr;
    }
    return out.text;
}

void cJSON_free(void* object) { free(object); }

cJSON* cJSON_GetObjectItemCaseSensitive(const cJSON* object, const char* string) {
    if(!object || !string) return nullptr;
    // Children are searched in order, so with duplicate keys the first one wins.
    for(cJSON* c = object->child; c; c = c->next) {
        if(c->string && strcmp(c->string, string) == 0) return c;
    }
    return nullptr;
}

// Either bool bit is enough here, while the other tests need the exact type.
cJSON_bool cJSON_IsBool(const cJSON* item) { return item && (item->type & (cJSON_True | cJSON_False)) != 0; }
cJSON_bool cJSON_IsTrue(const cJSON* item) { return has_type(item, cJSON_True); }
cJSON_bool cJSON_IsNumber(const cJSON* item) { return has_type(item, cJSON_Number); }
cJSON_bool cJSON_IsString(const cJSON* item) { return has_type(item, cJSON_String); }
cJSON_bool cJSON_IsArray(const cJSON* item) { return has_type(item, cJSON_Array); }
cJSON_bool cJSON_IsObject(const cJSON* item) { return has_type(item, cJSON_Object); }

cJSON* cJSON_CreateObject(void) {
    cJSON* item = new_item();
    if(item) item->type = cJSON_Object;
    return item;
}

cJSON* cJSON_CreateNumber(double num) {
    cJSON* item = new_item();
    if(item) {
        item->type = cJSON_Number;
        item->valuedouble = num;
        item->valueint = saturate(num);
    }
    return item;
}

cJSON* cJSON_CreateBool(cJSON_bool boolean) {
    cJSON* item = new_item();
    if(item) item->type = boolean ? cJSON_True : cJSON_False;
    return item;
}

cJSON* cJSON_CreateString(const char* string) {
    cJSON* item = new_item();
    if(!item) return nullptr;
    item->type = cJSON_String;
    // A null string gives an empty string. If the copy cannot be allocated, the item is freed and
    // null is returned.
    size_t n = strlen(string ? string : "") + 1;
    item->valuestring = static_cast<char*>(malloc(n));
    if(!item->valuestring) {
        free(item);
        return nullptr;
    }
    memcpy(item->valuestring, string ? string : "", n);
    return item;
}

cJSON_bool cJSON_AddItemToObject(cJSON* object, const char* string, cJSON* item) {
    if(!object || !string || !item || object == item) return 0;
    size_t n = strlen(string) + 1;
    char* key = static_cast<char*>(malloc(n));
    if(!key) return 0;
    memcpy(key, string, n);
    // The key is copied and owned from here on, so the old key is freed unless it was const and
    // the const bit is cleared. The item's old links are overwritten, so it must not still sit in
    // another list.
    if(!(item->type & cJSON_StringIsConst)) free(item->string);
    item->string = key;
    item->type &= ~cJSON_StringIsConst;
    item->next = nullptr;
    if(!object->child) {
        object->child = item;
        item->prev = item;
    } else {
        // Appending goes through the first child's prev, which points at the last child, so no
        // walk along the list is needed.
        cJSON* last = object->child->prev;
        last->next = item;
        item->prev = last;
        object->child->prev = item;
    }
    return 1;
}

void cJSON_DeleteItemFromObjectCaseSensitive(cJSON* object, const char* string) {
    cJSON* item = cJSON_GetObjectItemCaseSensitive(object, string);
    if(!item) return;
    if(item == object->child) {
        // A new head inherits prev, which points at the last child. Removing the only child leaves
        // child null.
        object->child = item->next;
        if(item->next) item->next->prev = item->prev;
    } else {
        item->prev->next = item->next;
        if(item->next) item->next->prev = item->prev;
        else object->child->prev = item->prev;
    }
    // The links are cleared so cJSON_Delete frees only this item and its subtree, not the siblings
    // after it.
    item->next = nullptr;
    item->prev = nullptr;
    cJSON_Delete(item);
}

#ifdef JSON_LITE_NAMESPACE
}
#endif
