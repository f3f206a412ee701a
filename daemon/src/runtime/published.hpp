#pragma once
// A record shared between tasks, like Shared, that also keeps an immutable
// copy of its value as every change left it. Tasks that change the record, or
// must see it settled by a holder still at work, hold its async mutex; a
// reader that only looks (the status reply, many at once from every pipe
// loop) takes the copy, which waits for nobody and copies nothing. Work that
// must follow a change but keep nobody waiting (writing what others read of
// the record) is the record's after-edit step, which an editor runs once it
// has let the record go.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <asio/awaitable.hpp>

#include "runtime/async_mutex.hpp"

namespace vb {

template <class T>
class Published {
public:
    Published(asio::any_io_executor executor, T initial, std::function<void()> after_edit = {})
        : mutex_(std::move(executor)),
          value_(std::move(initial)),
          copy_(std::make_shared<const T>(value_)),
          after_edit_(std::move(after_edit)) {}

    // The value while held, to look at.
    class Reading {
    public:
        const T& operator*() const { return owner_->value_; }
        const T* operator->() const { return &owner_->value_; }

    private:
        friend class Published;
        Reading(const Published* owner, AsyncMutex::Guard held) : owner_(owner), held_(std::move(held)) {}

        const Published* owner_;
        AsyncMutex::Guard held_;
    };

    // The value while held, to change. What it leaves is published when the
    // guard is dropped and before the mutex passes on, so the copy never
    // lags behind a change once its holder is done, nor overtakes a later one.
    // The after-edit step follows once the mutex is let go.
    class Editing {
    public:
        Editing(Editing&& other) noexcept
            : owner_(std::exchange(other.owner_, nullptr)), held_(std::move(other.held_)) {}
        Editing& operator=(Editing&&) = delete;
        ~Editing() {
            if (!owner_) return;
            owner_->publish();
            { const AsyncMutex::Guard let_go = std::move(held_); }
            if (owner_->after_edit_) owner_->after_edit_();
        }

        T& operator*() const { return owner_->value_; }
        T* operator->() const { return &owner_->value_; }

    private:
        friend class Published;
        Editing(Published* owner, AsyncMutex::Guard held) : owner_(owner), held_(std::move(held)) {}

        Published* owner_;
        AsyncMutex::Guard held_;
    };

    // Wait (in arrival order, with the editors) until the record is free.
    asio::awaitable<Reading> read() const { co_return Reading{this, co_await mutex_.lock()}; }
    asio::awaitable<Editing> edit() { co_return Editing{this, co_await mutex_.lock()}; }
    // As read() and edit(), but none once `bound` has passed.
    asio::awaitable<std::optional<Reading>> read_within(std::chrono::steady_clock::duration bound) const {
        auto held = co_await mutex_.lock_within(bound);
        if (!held) co_return std::nullopt;
        co_return Reading{this, std::move(*held)};
    }
    asio::awaitable<std::optional<Editing>> edit_within(std::chrono::steady_clock::duration bound) {
        auto held = co_await mutex_.lock_within(bound);
        if (!held) co_return std::nullopt;
        co_return Editing{this, std::move(*held)};
    }
    // As edit(), but only when the record is free now: none otherwise.
    std::optional<Editing> try_edit() {
        auto held = mutex_.try_lock();
        if (!held) return std::nullopt;
        return Editing{this, std::move(*held)};
    }

    // The value as the last edit left it. Never waits.
    std::shared_ptr<const T> snapshot() const { return copy_.load(std::memory_order_acquire); }

private:
    void publish() { copy_.store(std::make_shared<const T>(value_), std::memory_order_release); }

    mutable AsyncMutex mutex_;
    T value_;
    std::atomic<std::shared_ptr<const T>> copy_;
    const std::function<void()> after_edit_;
};

}  // namespace vb
