/*
 * Keeps a channel's subscriptions in a list guarded by one normal mutex. Subscribe pushes at the
 * front and hands back a pointer to the stored value, and unsubscribe turns that pointer back into
 * the list node. Publish walks the list while holding the lock, so subscribe, unsubscribe and
 * publish on one channel never overlap.
 */
#include "tavo/core/pubsub.h"
#include "tavo/core/check.h"
#include "tavo/core/container/list.h"
#include "tavo/core/mutex.h"

using TavoPubSubList = tavo::List<TavoPubSubSubscription>;

struct TavoPubSub {
    TavoPubSubList items;
    TavoMutex* mutex;
};

namespace {

void lock(TavoPubSub* pubsub) {
    tavo_check(tavo_mutex_acquire(pubsub->mutex, TavoWaitForever) == TavoStatusOk);
}

void unlock(TavoPubSub* pubsub) {
    tavo_check(tavo_mutex_release(pubsub->mutex) == TavoStatusOk);
}

} // namespace

TavoPubSub* tavo_pubsub_alloc(void) {
    TavoPubSub* pubsub = tavo::node_new<TavoPubSub>();
    pubsub->mutex = tavo_mutex_alloc(TavoMutexTypeNormal);
    return pubsub;
}

void tavo_pubsub_free(TavoPubSub* pubsub) {
    tavo_check(pubsub);
    // A channel can only be freed after every subscriber has unsubscribed.
    tavo_check(pubsub->items.empty());
    tavo_mutex_free(pubsub->mutex);
    tavo::node_delete(pubsub);
}

TavoPubSubSubscription* tavo_pubsub_subscribe(TavoPubSub* pubsub, TavoPubSubCallback callback, void* callback_context) {
    tavo_check(pubsub);
    tavo_check(callback);
    lock(pubsub);
    TavoPubSubList::Node* node = pubsub->items.push_front({callback, callback_context});
    unlock(pubsub);
    return &node->value;
}

void tavo_pubsub_unsubscribe(TavoPubSub* pubsub, TavoPubSubSubscription* subscription) {
    tavo_assert(pubsub);
    tavo_assert(subscription);
    lock(pubsub);
    // The subscription is the value at the start of its node.
    bool found = pubsub->items.erase(reinterpret_cast<TavoPubSubList::Node*>(subscription));
    unlock(pubsub);
    // The found test runs after the unlock, so an unknown subscription crashes with the channel
    // already unlocked.
    tavo_check(found);
}

void tavo_pubsub_publish(TavoPubSub* pubsub, const void* message) {
    tavo_check(pubsub);
    lock(pubsub);
    pubsub->items.for_each([&](const TavoPubSubSubscription& s) { s.callback(message, s.callback_context); });
    unlock(pubsub);
}
