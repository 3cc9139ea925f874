#pragma once
// TavoPubSub: a synchronous channel. A publish calls every current subscriber, newest first, in the
// publisher's thread. Callbacks must not use the same channel (its lock is not recursive).
#ifdef __cplusplus
extern "C" {
#endif

typedef struct TavoPubSub TavoPubSub;
typedef void (*TavoPubSubCallback)(const void* message, void* context);

typedef struct {
    TavoPubSubCallback callback;
    void* callback_context;
} TavoPubSubSubscription;

TavoPubSub* tavo_pubsub_alloc(void);
void tavo_pubsub_free(TavoPubSub* pubsub);
TavoPubSubSubscription* tavo_pubsub_subscribe(TavoPubSub* pubsub, TavoPubSubCallback callback, void* callback_context);
void tavo_pubsub_unsubscribe(TavoPubSub* pubsub, TavoPubSubSubscription* subscription);
void tavo_pubsub_publish(TavoPubSub* pubsub, const void* message);

#ifdef __cplusplus
}
#endif
