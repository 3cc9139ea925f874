#pragma once
// The part of cJSON's API the image uses, for the chip build (the host builds link Debian's cJSON,
// and the tests hold this one to it). Same record layout, same type bits, same printed form.
// Outside input: nesting deeper than JSON_LITE_NESTING_LIMIT is refused rather than recursed into
// (cJSON allows 1000 levels, too deep for a task's stack on the chip).
#include <stddef.h>

#ifdef JSON_LITE_NAMESPACE
namespace JSON_LITE_NAMESPACE {
#endif

#define cJSON_Invalid (0)
#define cJSON_False (1 << 0)
#define cJSON_True (1 << 1)
#define cJSON_NULL (1 << 2)
#define cJSON_Number (1 << 3)
#define cJSON_String (1 << 4)
#define cJSON_Array (1 << 5)
#define cJSON_Object (1 << 6)
#define cJSON_StringIsConst 512

#define JSON_LITE_NESTING_LIMIT 32

typedef int cJSON_bool;

typedef struct cJSON {
    struct cJSON* next;
    struct cJSON* prev;
    struct cJSON* child;
    int type;
    char* valuestring;
    int valueint;
    double valuedouble;
    char* string;
} cJSON;

cJSON* cJSON_Parse(const char* value);
cJSON* cJSON_ParseWithLength(const char* value, size_t buffer_length);
void cJSON_Delete(cJSON* item);
// Formatted text (tabs and line breaks) from malloc, or null when memory runs out.
char* cJSON_Print(const cJSON* item);
void cJSON_free(void* object);

cJSON* cJSON_GetObjectItemCaseSensitive(const cJSON* object, const char* string);
cJSON_bool cJSON_IsBool(const cJSON* item);
cJSON_bool cJSON_IsTrue(const cJSON* item);
cJSON_bool cJSON_IsNumber(const cJSON* item);
cJSON_bool cJSON_IsString(const cJSON* item);
cJSON_bool cJSON_IsArray(const cJSON* item);
cJSON_bool cJSON_IsObject(const cJSON* item);

cJSON* cJSON_CreateObject(void);
cJSON* cJSON_CreateNumber(double num);
cJSON* cJSON_CreateBool(cJSON_bool boolean);
cJSON* cJSON_CreateString(const char* string);
cJSON_bool cJSON_AddItemToObject(cJSON* object, const char* string, cJSON* item);
void cJSON_DeleteItemFromObjectCaseSensitive(cJSON* object, const char* string);

#ifdef JSON_LITE_NAMESPACE
}
#endif
