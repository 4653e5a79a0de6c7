#pragma once
// An ordered list of values under names, as the dataset and delta lists of the wire carry
// them. A name may come twice; Find gives the first.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane {

template <class T>
struct TNamed {
  std::string Name;
  T Value;
};

template <class T>
class TNamedList {
public:
  // Appends the value under the name; returns the stored value.
  T& Add(std::string name, T value) {
    FItems.push_back({std::move(name), std::move(value)});
    return FItems.back().Value;
  }

  // The first value stored under exactly that name (letter case counts), or nullptr.
  const T* Find(std::string_view name) const {
    for (const TNamed<T>& item : FItems) {
      if (item.Name == name) return &item.Value;
    }
    return nullptr;
  }

  const std::vector<TNamed<T>>& Items() const { return FItems; }
  // For a reader that takes the values out (they are left moved-from).
  std::vector<TNamed<T>>& Items() { return FItems; }
  std::size_t Size() const { return FItems.size(); }
  bool Empty() const { return FItems.empty(); }

protected:
  std::vector<TNamed<T>> FItems;
};

}  // namespace korvane
