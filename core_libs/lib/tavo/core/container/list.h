#pragma once
// Singly linked list of values, one heap node per element. New elements go to the head or the tail;
// removal is by node, so a caller can keep a node's address as a handle (publish/subscribe does).
#include "tavo/core/container/storage.h"

#include <stddef.h>

namespace tavo {

template <typename T> class List {
public:
    struct Node {
        T value;
        Node* next;
    };

    List() = default;
    List(const List&) = delete;
    List& operator=(const List&) = delete;
    ~List() { clear(); }

    Node* push_front(const T& value) {
        Node* node = node_new<Node>(Node{value, head_});
        head_ = node;
        if(!tail_) tail_ = node;
        size_++;
        return node;
    }

    Node* push_back(const T& value) {
        Node* node = node_new<Node>(Node{value, nullptr});
        if(tail_) tail_->next = node;
        else head_ = node;
        tail_ = node;
        size_++;
        return node;
    }

    // Unlinks and releases `node`; false when it is not an element of this list.
    bool erase(Node* node) {
        Node* prev = nullptr;
        for(Node* it = head_; it; prev = it, it = it->next) {
            if(it != node) continue;
            unlink(prev, it);
            return true;
        }
        return false;
    }

    // Removes every element for which `match(value)` holds; returns how many went.
    template <typename Match> size_t erase_if(Match match) {
        size_t removed = 0;
        Node* prev = nullptr;
        for(Node* it = head_; it;) {
            Node* next = it->next;
            if(match(it->value)) {
                unlink(prev, it);
                removed++;
            } else {
                prev = it;
            }
            it = next;
        }
        return removed;
    }

    template <typename Match> Node* find_if(Match match) const {
        for(Node* it = head_; it; it = it->next) {
            if(match(it->value)) return it;
        }
        return nullptr;
    }

    void clear() {
        while(head_) {
            Node* next = head_->next;
            node_delete(head_);
            head_ = next;
        }
        tail_ = nullptr;
        size_ = 0;
    }

    Node* head() const { return head_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    template <typename Fn> void for_each(Fn fn) const {
        for(Node* it = head_; it; it = it->next) fn(it->value);
    }

private:
    void unlink(Node* prev, Node* node) {
        if(prev) prev->next = node->next;
        else head_ = node->next;
        if(tail_ == node) tail_ = prev;
        node_delete(node);
        size_--;
    }

    Node* head_ = nullptr;
    Node* tail_ = nullptr;
    size_t size_ = 0;
};

// Doubly linked list threaded through the elements themselves (`T::*Link` names the member). It never
// allocates, so it may be changed inside critical sections and from interrupts.
struct ListLink {
    void* next = nullptr;
    void* prev = nullptr;
};

template <typename T, ListLink T::*Link> class IntrusiveList {
public:
    T* front() const { return head_; }
    T* back() const { return tail_; }
    bool empty() const { return head_ == nullptr; }
    bool contains(const T* item) const {
        const ListLink& link = item->*Link;
        return link.next || link.prev || head_ == item;
    }
    static T* next(const T* item) { return static_cast<T*>((item->*Link).next); }
    static T* prev(const T* item) { return static_cast<T*>((item->*Link).prev); }

    void push_back(T* item) { insert_after(tail_, item); }
    void push_front(T* item) { insert_after(nullptr, item); }

    // Links `item` right after `after`, or at the front when `after` is null.
    void insert_after(T* after, T* item) {
        ListLink& link = item->*Link;
        link.prev = after;
        link.next = after ? (after->*Link).next : head_;
        if(link.next) (static_cast<T*>(link.next)->*Link).prev = item;
        else tail_ = item;
        if(after) (after->*Link).next = item;
        else head_ = item;
    }

    void remove(T* item) {
        ListLink& link = item->*Link;
        if(link.prev) (static_cast<T*>(link.prev)->*Link).next = link.next;
        else head_ = static_cast<T*>(link.next);
        if(link.next) (static_cast<T*>(link.next)->*Link).prev = link.prev;
        else tail_ = static_cast<T*>(link.prev);
        link.next = nullptr;
        link.prev = nullptr;
    }

    T* pop_front() {
        T* item = head_;
        if(item) remove(item);
        return item;
    }

private:
    T* head_ = nullptr;
    T* tail_ = nullptr;
};

} // namespace tavo
