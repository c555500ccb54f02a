#pragma once

// A few values by key, looked up in order: a run keeps a handful, and a
// table this small is faster to walk than to hash.

#include <cstddef>
#include <utility>
#include <vector>

namespace kelpod {

template <typename Key, typename Value>
class Few {
 public:
  Value* Find(const Key& key) {
    for (auto& entry : entries_) {
      if (entry.first == key) return &entry.second;
    }
    return nullptr;
  }
  Value& Put(const Key& key, Value value) {
    if (Value* old = Find(key)) return *old = std::move(value);
    entries_.emplace_back(key, std::move(value));
    return entries_.back().second;
  }
  void Erase(const Key& key) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].first == key) {
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
        return;
      }
    }
  }

 private:
  std::vector<std::pair<Key, Value>> entries_;
};

}  // namespace kelpod
