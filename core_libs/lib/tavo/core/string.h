#pragma once
// TavoString: an owned, growable, always NUL-terminated byte string on the system heap.
#include <stdarg.h>
#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TavoString TavoString;

// Result of a failed search.
#define TAVO_STRING_NOT_FOUND ((size_t)-1)

TavoString* tavo_string_alloc(void);
TavoString* tavo_string_alloc_set_str(const char* cstr);
TavoString* tavo_string_alloc_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
TavoString* tavo_string_alloc_vprintf(const char* format, va_list args);
void tavo_string_free(TavoString* s);
// Empties the string and gives its heap buffer back (the text returns to the object's own storage).
void tavo_string_reset(TavoString* s);
void tavo_string_reserve(TavoString* s, size_t alloc);

const char* tavo_string_get_cstr(const TavoString* s);
size_t tavo_string_size(const TavoString* s);
bool tavo_string_empty(const TavoString* s);
char tavo_string_get_char(const TavoString* s, size_t index);
int tavo_string_cmp(const TavoString* a, const TavoString* b);
int tavo_string_cmp_str(const TavoString* a, const char* cstr);
bool tavo_string_start_with_str(const TavoString* s, const char* cstr);
bool tavo_string_end_with_str(const TavoString* s, const char* cstr);
size_t tavo_string_search_str(const TavoString* s, const char* cstr, size_t start);
size_t tavo_string_search_char(const TavoString* s, char c, size_t start);
// Index of the last `c` at or after `start`.
size_t tavo_string_search_rchar(const TavoString* s, char c, size_t start);

void tavo_string_set(TavoString* s, const TavoString* source);
void tavo_string_set_str(TavoString* s, const char* cstr);
void tavo_string_cat(TavoString* s, const TavoString* other);
void tavo_string_cat_str(TavoString* s, const char* cstr);
void tavo_string_push_back(TavoString* s, char c);
int tavo_string_printf(TavoString* s, const char* format, ...) __attribute__((format(printf, 2, 3)));
int tavo_string_vprintf(TavoString* s, const char* format, va_list args);
int tavo_string_cat_printf(TavoString* s, const char* format, ...) __attribute__((format(printf, 2, 3)));
int tavo_string_cat_vprintf(TavoString* s, const char* format, va_list args);
// Keeps the first `index` bytes.
void tavo_string_left(TavoString* s, size_t index);
// Drops the first `index` bytes.
void tavo_string_right(TavoString* s, size_t index);
// Removes every byte found in `chars` from both ends.
void tavo_string_trim(TavoString* s, const char* chars);
void tavo_string_replace_at(TavoString* s, size_t pos, size_t len, const char* cstr);

#ifdef __cplusplus
}
#endif
