#pragma once

// Plane geometry in canvas page units, as double-precision values: the rectangle, point and size
// types the canvas records are made of. A rectangle is its top-left origin and its size.

namespace tamsel::records {

struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    Point origin;
    Size size;

    double minX() const { return origin.x; }
    double minY() const { return origin.y; }
    double midX() const { return origin.x + size.width / 2; }
    double midY() const { return origin.y + size.height / 2; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace tamsel::records
