// Atomic access to a plain object shared by the sweep's threads: the
// standard atomic_ref where the library has it, otherwise (the WebAssembly
// build's library) the same loads and stores through the compiler's atomic
// built-ins, which are what atomic_ref is made of.
#pragma once
#include <atomic>
#include <type_traits>

#if defined(__cpp_lib_atomic_ref)
template <class T>
using atomic_ref_to = std::atomic_ref<T>;
#else
template <class T>
class atomic_ref_to {
  static_assert(std::is_integral_v<T>, "loads and stores of integers only");

 public:
  explicit atomic_ref_to(T& object) : object_(&object) {}
  T load(std::memory_order order = std::memory_order_seq_cst) const {
    return __atomic_load_n(object_, built_in(order));
  }
  void store(T value, std::memory_order order = std::memory_order_seq_cst) const {
    __atomic_store_n(object_, value, built_in(order));
  }

 private:
  static constexpr int built_in(std::memory_order order) {
    switch (order) {
      case std::memory_order_relaxed:
        return __ATOMIC_RELAXED;
      case std::memory_order_consume:
        return __ATOMIC_CONSUME;
      case std::memory_order_acquire:
        return __ATOMIC_ACQUIRE;
      case std::memory_order_release:
        return __ATOMIC_RELEASE;
      case std::memory_order_acq_rel:
        return __ATOMIC_ACQ_REL;
      case std::memory_order_seq_cst:
        return __ATOMIC_SEQ_CST;
    }
    return __ATOMIC_SEQ_CST;
  }
  T* object_;
};
#endif
