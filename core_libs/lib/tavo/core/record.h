#pragma once
// The record registry: services publish their instance under a short name; opening a name waits
// until it is published. Names are kept by pointer and must live for the life of the system.
#ifdef __cplusplus
extern "C" {
#endif

void tavo_record_init(void);
void tavo_record_create(const char* name, void* data);
void* tavo_record_open(const char* name);
void tavo_record_close(const char* name);

#ifdef __cplusplus
}
#endif
