/*
 * Implements a growable byte string that keeps texts of up to 6 characters plus the terminator in
 * an inline array, and moves to a heap buffer once more space is needed. text_of picks whichever
 * buffer is live, and grow_to moves the text into a larger heap buffer. set_bytes and cat_bytes do
 * the copying for set, cat, trim, right and replace_at. The text stays null terminated at size,
 * and capacity counts the terminator. Public calls check their preconditions with
 * tavo_string_check, which crashes with the failing condition's text.
 */
#include "tavo/core/string.h"
#include "tavo/core/check.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Texts up to this many bytes, terminator included, stay inside the object.
#define TAVO_STRING_INLINE 7U

struct TavoString {
    char* heap; // null while the text is inline
    size_t size;
    size_t capacity; // bytes usable for text and terminator
    // Used while heap is null: 7 bytes hold up to 6 characters and the terminator.
    char inline_text[TAVO_STRING_INLINE];
};

// A violated precondition names itself in the crash report.
#define tavo_string_check(condition)                    \
    do {                                                \
        if(__builtin_expect(!(condition), 0)) {         \
            tavo_crash(#condition);                     \
        }                                               \
    } while(0)

namespace {

char* text_of(TavoString* s) {
    return s->heap ? s->heap : s->inline_text;
}

// Grows to double the capacity or to the amount needed, whichever is larger. An inline string
// (capacity 7) needing 20 bytes gets 20, and one with capacity 20 needing 21 gets 40. The old text
// and its terminator are copied across, so size must be valid before the call.
void grow_to(TavoString* s, size_t needed) {
    if(needed <= s->capacity) return;
    size_t capacity = s->capacity * 2;
    if(capacity < needed) capacity = needed;
    char* text = static_cast<char*>(malloc(capacity));
    memcpy(text, text_of(s), s->size + 1);
    free(s->heap);
    s->heap = text;
    s->capacity = capacity;
}

// memmove allows bytes to overlap the current text, as in right and trim, where the new text is
// shorter and no growth happens.
void set_bytes(TavoString* s, const char* bytes, size_t size) {
    grow_to(s, size + 1);
    char* text = text_of(s);
    memmove(text, bytes, size);
    text[size] = '\0';
    s->size = size;
}

void cat_bytes(TavoString* s, const char* bytes, size_t size) {
    // `bytes` may point into `s` itself; its offset survives the growth.
    char* old_text = text_of(s);
    // The range includes the terminator position, so a pointer just past the last character still
    // counts as inside.
    bool inside = bytes >= old_text && bytes <= old_text + s->size;
    size_t offset = inside ? (size_t)(bytes - old_text) : 0;
    grow_to(s, s->size + size + 1);
    char* text = text_of(s);
    if(inside) bytes = text + offset;
    memmove(text + s->size, bytes, size);
    s->size += size;
    text[s->size] = '\0';
}

} // namespace

TavoString* tavo_string_alloc(void) {
    TavoString* s = static_cast<TavoString*>(malloc(sizeof(TavoString)));
    s->heap = nullptr;
    s->size = 0;
    // A new string starts on its inline array, with capacity 7 and size 0.
    s->capacity = TAVO_STRING_INLINE;
    s->inline_text[0] = '\0';
    return s;
}

TavoString* tavo_string_alloc_set_str(const char* cstr) {
    TavoString* s = tavo_string_alloc();
    tavo_string_set_str(s, cstr);
    return s;
}

TavoString* tavo_string_alloc_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    TavoString* s = tavo_string_alloc_vprintf(format, args);
    va_end(args);
    return s;
}

TavoString* tavo_string_alloc_vprintf(const char* format, va_list args) {
    TavoString* s = tavo_string_alloc();
    tavo_string_vprintf(s, format, args);
    return s;
}

void tavo_string_free(TavoString* s) {
    tavo_string_check(s);
    free(s->heap);
    free(s);
}

void tavo_string_reset(TavoString* s) {
    tavo_string_check(s);
    free(s->heap);
    s->heap = nullptr;
    // Freeing the heap buffer returns the string to its inline state.
    s->capacity = TAVO_STRING_INLINE;
    s->size = 0;
    s->inline_text[0] = '\0';
}

void tavo_string_reserve(TavoString* s, size_t alloc) {
    tavo_string_check(s);
    tavo_string_check(alloc > 0);
    grow_to(s, alloc);
}

const char* tavo_string_get_cstr(const TavoString* s) {
    tavo_string_check(s);
    return text_of(const_cast<TavoString*>(s));
}

size_t tavo_string_size(const TavoString* s) {
    tavo_string_check(s);
    return s->size;
}

bool tavo_string_empty(const TavoString* s) {
    tavo_string_check(s);
    return s->size == 0;
}

char tavo_string_get_char(const TavoString* s, size_t index) {
    tavo_string_check(s);
    tavo_string_check(index < s->size);
    return tavo_string_get_cstr(s)[index];
}

int tavo_string_cmp(const TavoString* a, const TavoString* b) {
    tavo_string_check(b);
    return tavo_string_cmp_str(a, tavo_string_get_cstr(b));
}

int tavo_string_cmp_str(const TavoString* a, const char* cstr) {
    tavo_string_check(a);
    tavo_string_check(cstr);
    return strcmp(tavo_string_get_cstr(a), cstr);
}

bool tavo_string_start_with_str(const TavoString* s, const char* cstr) {
    tavo_string_check(s);
    tavo_string_check(cstr);
    size_t length = strlen(cstr);
    // For the text hello and the prefix he, the length 2 is within 5 and the first two bytes
    // match, so the result is true. A prefix longer than the text returns false without reading
    // past it.
    return length <= s->size && memcmp(tavo_string_get_cstr(s), cstr, length) == 0;
}

bool tavo_string_end_with_str(const TavoString* s, const char* cstr) {
    tavo_string_check(s);
    tavo_string_check(cstr);
    size_t length = strlen(cstr);
    // Compares the last length bytes. For hello and lo the comparison starts at offset 3.
    return length <= s->size && memcmp(tavo_string_get_cstr(s) + s->size - length, cstr, length) == 0;
}

size_t tavo_string_search_str(const TavoString* s, const char* cstr, size_t start) {
    tavo_string_check(s);
    tavo_string_check(cstr);
    tavo_string_check(start <= s->size);
    const char* text = tavo_string_get_cstr(s);
    const char* found = strstr(text + start, cstr);
    return found ? (size_t)(found - text) : TAVO_STRING_NOT_FOUND;
}

size_t tavo_string_search_char(const TavoString* s, char c, size_t start) {
    tavo_string_check(s);
    tavo_string_check(start <= s->size);
    const char* text = tavo_string_get_cstr(s);
    // Only bytes before size are searched, so the terminator is never matched, even when c is
    // '\0'.
    const void* found = memchr(text + start, c, s->size - start);
    return found ? (size_t)(static_cast<const char*>(found) - text) : TAVO_STRING_NOT_FOUND;
}

size_t tavo_string_search_rchar(const TavoString* s, char c, size_t start) {
    tavo_string_check(s);
    tavo_string_check(start <= s->size);
    const char* text = tavo_string_get_cstr(s);
    // Walks backward from the last character down to index start inclusive. For abca with c 'a'
    // and start 1 it returns 3, and for c 'b' and start 0 it returns 1.
    for(size_t i = s->size; i > start; i--) {
        if(text[i - 1] == c) return i - 1;
    }
    return TAVO_STRING_NOT_FOUND;
}

void tavo_string_set(TavoString* s, const TavoString* source) {
    tavo_string_check(s);
    tavo_string_check(source);
    // Copying a string onto itself changes nothing, so it is skipped.
    if(s == source) return;
    set_bytes(s, tavo_string_get_cstr(source), source->size);
}

void tavo_string_set_str(TavoString* s, const char* cstr) {
    tavo_string_check(s);
    tavo_string_check(cstr);
    set_bytes(s, cstr, strlen(cstr));
}

void tavo_string_cat(TavoString* s, const TavoString* other) {
    tavo_string_check(s);
    tavo_string_check(other);
    cat_bytes(s, tavo_string_get_cstr(other), other->size);
}

void tavo_string_cat_str(TavoString* s, const char* cstr) {
    tavo_string_check(s);
    tavo_string_check(cstr);
    cat_bytes(s, cstr, strlen(cstr));
}

void tavo_string_push_back(TavoString* s, char c) {
    tavo_string_check(s);
    cat_bytes(s, &c, 1);
}

int tavo_string_printf(TavoString* s, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int length = tavo_string_vprintf(s, format, args);
    va_end(args);
    return length;
}

int tavo_string_vprintf(TavoString* s, const char* format, va_list args) {
    tavo_string_check(s);
    tavo_string_check(format);
    va_list again;
    va_copy(again, args);
    // The first pass writes into the current buffer and reports the full length needed. It
    // consumes args, which is why a copy is kept for a second pass.
    int length = vsnprintf(text_of(s), s->capacity, format, args);
    // On a formatting error the string is left empty and the negative length is returned.
    if(length < 0) {
        va_end(again);
        text_of(s)[0] = '\0';
        s->size = 0;
        return length;
    }
    // The output was cut off. Size is zeroed so that grow_to copies only a terminator, then the
    // text is formatted again into the larger buffer. With capacity 7, a 10-character result needs
    // 11 bytes, and the capacity doubles to 14.
    if((size_t)length + 1 > s->capacity) {
        s->size = 0;
        text_of(s)[0] = '\0';
        grow_to(s, (size_t)length + 1);
        vsnprintf(text_of(s), s->capacity, format, again);
    }
    va_end(again);
    s->size = (size_t)length;
    return length;
}

int tavo_string_cat_printf(TavoString* s, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int length = tavo_string_cat_vprintf(s, format, args);
    va_end(args);
    return length;
}

int tavo_string_cat_vprintf(TavoString* s, const char* format, va_list args) {
    tavo_string_check(s);
    TavoString* piece = tavo_string_alloc();
    int length = tavo_string_vprintf(piece, format, args);
    // The piece is formatted separately and then appended, so the existing text is never
    // overwritten. An error or an empty result leaves s unchanged.
    if(length > 0) cat_bytes(s, tavo_string_get_cstr(piece), piece->size);
    tavo_string_free(piece);
    return length;
}

void tavo_string_left(TavoString* s, size_t index) {
    tavo_string_check(s);
    // An index at or past the end keeps the whole string.
    if(index >= s->size) return;
    s->size = index;
    text_of(s)[index] = '\0';
}

void tavo_string_right(TavoString* s, size_t index) {
    tavo_string_check(s);
    // Keeps the text from index onward. An index at or past the end empties the string.
    if(index >= s->size) {
        tavo_string_left(s, 0);
        return;
    }
    set_bytes(s, text_of(s) + index, s->size - index);
}

void tavo_string_trim(TavoString* s, const char* chars) {
    tavo_string_check(s);
    tavo_string_check(chars);
    const char* text = text_of(s);
    // strchr also matches the terminator of chars, so the extra test on the character stops '\0'
    // bytes from being trimmed. Trailing characters are removed first, then leading ones within
    // what remains.
    size_t end = s->size;
    while(end > 0 && strchr(chars, text[end - 1]) && text[end - 1]) end--;
    size_t begin = 0;
    while(begin < end && strchr(chars, text[begin]) && text[begin]) begin++;
    set_bytes(s, text + begin, end - begin);
}

void tavo_string_replace_at(TavoString* s, size_t pos, size_t len, const char* cstr) {
    tavo_string_check(s);
    tavo_string_check(cstr);
    // The second test catches pos + len wrapping around the size_t range.
    tavo_string_check(pos + len <= s->size && pos + len >= pos);
    size_t insert = strlen(cstr);
    size_t new_size = s->size - len + insert;
    // Build in a fresh buffer: `cstr` may point into this very string.
    char* text = static_cast<char*>(malloc(new_size + 1));
    const char* old = text_of(s);
    memcpy(text, old, pos);
    memcpy(text + pos, cstr, insert);
    memcpy(text + pos + insert, old + pos + len, s->size - pos - len);
    text[new_size] = '\0';
    // set_bytes copies from the temporary buffer, which is freed afterwards.
    set_bytes(s, text, new_size);
    free(text);
}
