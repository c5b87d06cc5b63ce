#include "platform/debounce.hpp"

namespace tamsel::platform {

void DebounceSlot::cancel() {
    if (!task_) return;
    task_->cancelled = true;
    if (task_->source != 0) g_source_remove(task_->source);
    task_.reset();
}

void DebounceSlot::start(std::chrono::milliseconds delay, std::function<void()> fire) {
    auto task = std::make_shared<Task>();
    task->fire = std::move(fire);
    task_ = task;
    // The timeout holds the task and the slot: the wait outlives the modifier that started it.
    struct Pending {
        std::shared_ptr<Task> task;
        std::shared_ptr<DebounceSlot> slot;
    };
    task->source = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
        [](gpointer data) -> gboolean {
            auto* pending = static_cast<Pending*>(data);
            pending->task->source = 0;
            if (!pending->task->cancelled) {
                pending->task->fire();
                if (pending->slot->task_ == pending->task) pending->slot->task_.reset();
            }
            return G_SOURCE_REMOVE;
        },
        new Pending{task, shared_from_this()}, [](gpointer data) { delete static_cast<Pending*>(data); });
}

}  // namespace tamsel::platform
