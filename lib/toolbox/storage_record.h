#pragma once
// The record registry calls the toolbox uses to reach the storage service ("storage").
// Declared here until the core runtime's record module is in the tree; the names are the registry's.

#ifdef __cplusplus
extern "C" {
#endif

void* tavo_record_open(const char* name);
void tavo_record_close(const char* name);

#ifdef __cplusplus
}
#endif
