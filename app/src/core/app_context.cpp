#include "core/app_context.hpp"

#include <algorithm>
#include <cmath>

namespace shell {
namespace {

struct Point {
    double x, y;
};

double distance_to_segment(Point p, Point a, Point b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// Coverage of an edge at `distance` from a shape's border (negative inside).
double coverage(double distance) { return std::clamp(0.5 - distance, 0.0, 1.0); }

// The product's mark: a white check on an orange disc.
std::vector<unsigned char> draw_window_icon() {
    constexpr int n = window_icon_size;
    constexpr Point left{9.5, 16.5}, bottom{14.0, 21.5}, right{23.0, 10.5};
    std::vector<unsigned char> rgba(n * n * 4);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const Point p{x + 0.5, y + 0.5};
            const double disc = coverage(std::hypot(p.x - 16.0, p.y - 16.0) - 15.5);
            const double stroke = std::min(distance_to_segment(p, left, bottom), distance_to_segment(p, bottom, right));
            const double check = coverage(stroke - 1.75) * disc;
            unsigned char* px = &rgba[(y * n + x) * 4];
            px[0] = static_cast<unsigned char>(std::lround(0xf9 + (0xff - 0xf9) * check));
            px[1] = static_cast<unsigned char>(std::lround(0x73 + (0xff - 0x73) * check));
            px[2] = static_cast<unsigned char>(std::lround(0x16 + (0xff - 0x16) * check));
            px[3] = static_cast<unsigned char>(std::lround(255 * disc));
        }
    }
    return rgba;
}

}  // namespace

AppContext build_app_context(EmbeddedTable frontend) { return {frontend, draw_window_icon()}; }

}  // namespace shell
