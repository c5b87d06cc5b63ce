#pragma once

// One visitor from several lambdas, for std::visit over a variant:
//   std::visit(platform::Overloaded{[](const A&) {...}, [](const B&) {...}}, value);

namespace tamsel::platform {

template <class... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

}  // namespace tamsel::platform
