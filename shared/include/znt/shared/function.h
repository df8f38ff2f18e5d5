// Function<R, Args...>: a small reference-counted callable.
//
// A Function holds one heap object, an `Abstract` with a reference count, the
// virtual destructor and the call (in that slot order), made concrete by a
// `Concrete` that holds the callable and whatever it captured. Copies share
// the object; the last one to let go deletes it. The count starts at 1 when
// the object is made and is a 32-bit signed field.
//
// It exists for plain C callbacks that carry a context pointer, such as
// launchd's dictionary iteration: pass abstract() as the context and call it
// back with Function::invoke, while a Function keeps the object alive.

#pragma once

#include <atomic>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace znt {

template <typename R, typename... Args>
class Function {
 public:
  class Abstract {
   public:
    virtual ~Abstract() = default;
    virtual R operator()(Args... args) const = 0;

    void retain() noexcept { count_.fetch_add(1, std::memory_order_relaxed); }
    void release() noexcept {
      if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }
    [[nodiscard]] std::int32_t count() const noexcept { return count_.load(std::memory_order_relaxed); }

   protected:
    Abstract() = default;
    Abstract(const Abstract&) = delete;
    Abstract& operator=(const Abstract&) = delete;

   private:
    std::atomic<std::int32_t> count_{1};
  };

  template <typename Callable>
  class Concrete final : public Abstract {
   public:
    explicit Concrete(Callable callable) : callable_(std::move(callable)) {}
    R operator()(Args... args) const override { return callable_(std::forward<Args>(args)...); }

   private:
    Callable callable_;
  };

  // Takes over a callable, in a new object with count 1.
  template <typename Callable>
    requires(!std::is_same_v<std::decay_t<Callable>, Function> && std::is_invocable_r_v<R, const Callable&, Args...>)
  explicit Function(Callable callable) : abstract_(new Concrete<std::decay_t<Callable>>(std::move(callable))) {}

  Function(const Function& other) noexcept : abstract_(other.abstract_) { abstract_->retain(); }
  Function& operator=(const Function& other) noexcept {
    other.abstract_->retain();
    abstract_->release();
    abstract_ = other.abstract_;
    return *this;
  }
  ~Function() { abstract_->release(); }

  R operator()(Args... args) const { return (*abstract_)(std::forward<Args>(args)...); }

  // The shared object, for a C callback's context pointer.
  [[nodiscard]] Abstract* abstract() const noexcept { return abstract_; }

  // Calls the object behind a context pointer that abstract() gave.
  static R invoke(void* context, Args... args) {
    return (*static_cast<const Abstract*>(context))(std::forward<Args>(args)...);
  }

 private:
  Abstract* abstract_;
};

}  // namespace znt
