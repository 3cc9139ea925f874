#pragma once
// Ordered map as a B+tree: keys live in leaves in ascending order, inner nodes hold separators.
// Removal drops emptied nodes instead of rebalancing, which keeps every search path correct; maps in
// this system hold a handful of subscriptions, so the simpler shape costs nothing measurable.
#include "tavo/core/container/storage.h"

#include <stddef.h>
#include <type_traits>

namespace tavo {

template <typename K, typename V, int Order = 8> class OrderedMap {
    static_assert(Order >= 3, "a node must be able to split");
    static_assert(std::is_trivially_copyable_v<K> && std::is_trivially_copyable_v<V>, "plain keys and values");

public:
    OrderedMap() = default;
    OrderedMap(const OrderedMap&) = delete;
    OrderedMap& operator=(const OrderedMap&) = delete;
    ~OrderedMap() { clear(); }

    V* get(K key) const {
        Node* node = root_;
        if(!node) return nullptr;
        while(!node->leaf) node = node->children[child_index(node, key)];
        int i = lower_bound(node, key);
        return (i < node->count && node->keys[i] == key) ? &node->values[i] : nullptr;
    }

    // Inserts or overwrites.
    void set(K key, V value) {
        if(!root_) root_ = node_new<Node>(true);
        K separator;
        Node* sibling = insert(root_, key, value, &separator);
        if(sibling) {
            Node* root = node_new<Node>(false);
            root->keys[0] = separator;
            root->children[0] = root_;
            root->children[1] = sibling;
            root->count = 1;
            root_ = root;
        }
    }

    bool erase(K key) {
        if(!root_) return false;
        bool found = remove(root_, key);
        // Collapse roots that have lost their last key or entry.
        while(root_ && !root_->leaf && root_->count == 0) {
            Node* only = root_->children[0];
            node_delete(root_);
            root_ = only;
        }
        if(root_ && root_->leaf && root_->count == 0) {
            node_delete(root_);
            root_ = nullptr;
        }
        if(found) size_--;
        return found;
    }

    void clear() {
        destroy(root_);
        root_ = nullptr;
        size_ = 0;
    }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    // Visits the entries in ascending key order.
    template <typename Fn> void for_each(Fn fn) const { visit(root_, fn); }

private:
    struct Node {
        explicit Node(bool is_leaf) : leaf(is_leaf) {}
        bool leaf;
        int count = 0; // keys in this node; an inner node has count + 1 children
        K keys[Order];
        V values[Order];
        Node* children[Order + 1];
    };

    static int lower_bound(const Node* node, K key) {
        int i = 0;
        while(i < node->count && node->keys[i] < key) i++;
        return i;
    }

    // Child that may hold `key`: separators are the first key of their right subtree.
    static int child_index(const Node* node, K key) {
        int i = 0;
        while(i < node->count && !(key < node->keys[i])) i++;
        return i;
    }

    Node* insert(Node* node, K key, V value, K* separator) {
        if(node->leaf) {
            int i = lower_bound(node, key);
            if(i < node->count && node->keys[i] == key) {
                node->values[i] = value;
                return nullptr;
            }
            for(int j = node->count; j > i; j--) {
                node->keys[j] = node->keys[j - 1];
                node->values[j] = node->values[j - 1];
            }
            node->keys[i] = key;
            node->values[i] = value;
            node->count++;
            size_++;
            if(node->count < Order) return nullptr;
            Node* right = node_new<Node>(true);
            int half = node->count / 2;
            right->count = node->count - half;
            for(int j = 0; j < right->count; j++) {
                right->keys[j] = node->keys[half + j];
                right->values[j] = node->values[half + j];
            }
            node->count = half;
            *separator = right->keys[0];
            return right;
        }
        int c = child_index(node, key);
        K child_separator;
        Node* split = insert(node->children[c], key, value, &child_separator);
        if(!split) return nullptr;
        for(int j = node->count; j > c; j--) {
            node->keys[j] = node->keys[j - 1];
            node->children[j + 1] = node->children[j];
        }
        node->keys[c] = child_separator;
        node->children[c + 1] = split;
        node->count++;
        if(node->count < Order) return nullptr;
        Node* right = node_new<Node>(false);
        int half = node->count / 2; // keys[half] moves up
        *separator = node->keys[half];
        right->count = node->count - half - 1;
        for(int j = 0; j < right->count; j++) right->keys[j] = node->keys[half + 1 + j];
        for(int j = 0; j <= right->count; j++) right->children[j] = node->children[half + 1 + j];
        node->count = half;
        return right;
    }

    static bool is_empty(const Node* node) { return node->leaf && node->count == 0; }

    bool remove(Node* node, K key) {
        if(node->leaf) {
            int i = lower_bound(node, key);
            if(i >= node->count || !(node->keys[i] == key)) return false;
            for(int j = i; j + 1 < node->count; j++) {
                node->keys[j] = node->keys[j + 1];
                node->values[j] = node->values[j + 1];
            }
            node->count--;
            return true;
        }
        int c = child_index(node, key);
        Node* child = node->children[c];
        bool found = remove(child, key);
        if(!child->leaf && child->count == 0) {
            // An inner node left with a single child is replaced by that child.
            node->children[c] = child->children[0];
            node_delete(child);
        } else if(is_empty(child)) {
            node_delete(child);
            // Dropping child c drops the separator on its left (or the first one for child 0).
            int k = c > 0 ? c - 1 : 0;
            for(int j = k; j + 1 < node->count; j++) node->keys[j] = node->keys[j + 1];
            for(int j = c; j < node->count; j++) node->children[j] = node->children[j + 1];
            node->count--;
        }
        return found;
    }

    void destroy(Node* node) {
        if(!node) return;
        if(!node->leaf) {
            for(int i = 0; i <= node->count; i++) destroy(node->children[i]);
        }
        node_delete(node);
    }

    template <typename Fn> static void visit(const Node* node, Fn& fn) {
        if(!node) return;
        if(node->leaf) {
            for(int i = 0; i < node->count; i++) fn(node->keys[i], node->values[i]);
            return;
        }
        for(int i = 0; i <= node->count; i++) visit(node->children[i], fn);
    }

    Node* root_ = nullptr;
    size_t size_ = 0;
};

} // namespace tavo
