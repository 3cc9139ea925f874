// Intrusive lists of the kernel: ready lists, the delayed list, wait lists of objects, timer lists.
#include "kernel_i.h"

// The list is a ring closed by its own `end` sentinel: an empty list has `end` pointing at itself
// both ways, so inserting and removing never meet a null neighbour.
void klist_init(KList* list) {
    list->end.next = &list->end;
    list->end.prev = &list->end;
    list->end.list = list;
    list->end.owner = nullptr;
    list->count = 0;
}

static void insert_before(KList* list, KNode* where, KNode* node) {
    configASSERT(node->list == nullptr);
    node->next = where;
    node->prev = where->prev;
    where->prev->next = node;
    where->prev = node;
    node->list = list;
    list->count++;
}

void klist_push_back(KList* list, KNode* node) { insert_before(list, &list->end, node); }

void klist_insert_sorted(KList* list, KNode* node) {
    KNode* where = list->end.next;
    while(where != &list->end && where->key <= node->key) where = where->next;
    insert_before(list, where, node);
}

void klist_remove(KNode* node) {
    KList* list = node->list;
    // Removing a node that is on no list does nothing, so callers may remove a node without
    // checking whether it is linked.
    if(list == nullptr) return;
    node->prev->next = node->next;
    node->next->prev = node->prev;
    node->next = node->prev = nullptr;
    node->list = nullptr;
    list->count--;
}
