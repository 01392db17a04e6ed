#pragma once

#include <QColor>

#include <array>

class QPainter;
class QRectF;

// The wire globe inside the connect button: four meridians turning with `spin` (0 to 1 is
// a full turn), three parallels, and four of nine nodes joined as a quadrilateral.
class GlobePainter {
public:
    // The nodes joined, as indices into the nine (latitude-major: three phases per
    // latitude). Fixed, so every frame and every platform joins the same four.
    static constexpr std::array<int, 4> kNodes{1, 5, 7, 3};

    static void paint(QPainter& painter, const QRectF& square, const QColor& colour, double spin);
};
