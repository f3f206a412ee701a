#pragma once
// How far a realized result must move to be a trade's result: the broker
// answers in cents, and a move of a cent or less is rounding.

namespace vb {

inline constexpr double result_margin = 0.01;

inline bool moved(double realized, double from) {
    return realized < from - result_margin || realized > from + result_margin;
}

}  // namespace vb
