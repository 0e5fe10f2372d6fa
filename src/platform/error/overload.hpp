// The visitor std::visit takes, made of one lambda per alternative:
//   std::visit(Overload{[](const A&) {...}, [](const B&) {...}}, variant)
#pragma once

namespace platform {

template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace platform
