// A table of objects named by handles: the lock, the map and the counter that every kind of
// handle (kernel objects, window handles, drop lists, simulated devices) needs, written once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <utility>

namespace os {

// Key is a handle type (a pointer to a tag struct) or an unsigned number; Value is what a key
// names. Every member is thread-safe. Values leave the table by Take, so that they are destroyed
// outside its lock (a destructor may well reach the table again).
template <class Key, class Value>
class HandleRegistry {
 public:
  // Keys that Add makes start at first and count up by step, and are never made twice in a run,
  // so a stale handle cannot reach a newer entry.
  explicit HandleRegistry(std::uintptr_t first = 4, std::uintptr_t step = 4)
      : next_(first), step_(step) {}
  HandleRegistry(const HandleRegistry&) = delete;
  HandleRegistry& operator=(const HandleRegistry&) = delete;

  // Enters value under a new key and returns the key.
  Key Add(Value value) {
    std::lock_guard<std::mutex> guard(lock_);
    Key key = MakeKey(next_);
    // A key a caller chose (Insert) is passed over.
    while (entries_.contains(key)) {
      next_ += step_;
      key = MakeKey(next_);
    }
    next_ += step_;
    entries_.emplace(key, std::move(value));
    return key;
  }

  // Enters value under a key the caller chose. False, and nothing changes, when the key is taken.
  bool Insert(Key key, Value value) {
    std::lock_guard<std::mutex> guard(lock_);
    return entries_.emplace(key, std::move(value)).second;
  }

  // A copy of the value under key, or a value-initialised Value (null) when there is none.
  Value Find(Key key) const {
    std::lock_guard<std::mutex> guard(lock_);
    const auto it = entries_.find(key);
    return it == entries_.end() ? Value{} : it->second;
  }

  // Runs visit(value) on the value under key while the table is locked; false when there is none.
  // visit must not reach this table again.
  template <class Visitor>
  bool Visit(Key key, Visitor&& visit) const {
    std::lock_guard<std::mutex> guard(lock_);
    const auto it = entries_.find(key);
    if (it == entries_.end()) {
      return false;
    }
    std::forward<Visitor>(visit)(it->second);
    return true;
  }

  // Takes the value under key out of the table; nothing when there is none.
  std::optional<Value> Take(Key key) {
    return TakeIf(key, [](const Value&) { return true; });
  }

  // Takes the value under key out of the table when take(value) says so; nothing when there is
  // none or it stays.
  template <class Predicate>
  std::optional<Value> TakeIf(Key key, Predicate&& take) {
    std::lock_guard<std::mutex> guard(lock_);
    const auto it = entries_.find(key);
    if (it == entries_.end() || !std::forward<Predicate>(take)(std::as_const(it->second))) {
      return std::nullopt;
    }
    std::optional<Value> value(std::move(it->second));
    entries_.erase(it);
    return value;
  }

  // Takes the value under key out and destroys it (outside the lock); false when there was none.
  bool Remove(Key key) { return Take(key).has_value(); }

  // The number of entries; for tests that check nothing is left behind.
  std::size_t Size() const {
    std::lock_guard<std::mutex> guard(lock_);
    return entries_.size();
  }

  // The number of entries whose value passes test(value).
  template <class Predicate>
  std::size_t CountIf(Predicate&& test) const {
    std::lock_guard<std::mutex> guard(lock_);
    std::size_t count = 0;
    for (const auto& entry : entries_) {
      if (test(entry.second)) {
        ++count;
      }
    }
    return count;
  }

 private:
  static Key MakeKey(std::uintptr_t number) {
    if constexpr (std::is_pointer_v<Key>) {
      return reinterpret_cast<Key>(number);
    } else {
      return static_cast<Key>(number);
    }
  }

  mutable std::mutex lock_;
  std::unordered_map<Key, Value> entries_;
  std::uintptr_t next_;
  const std::uintptr_t step_;
};

}  // namespace os
