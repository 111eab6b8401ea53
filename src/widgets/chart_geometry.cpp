/*
 * Turns sizes and values into pixel positions for the line chart. plotRect comes first, since the
 * step, slot and height functions all measure from the rectangle it returns. Points stay
 * fractional through pointPosition; snapped rounds them, and the marker rectangles build on that.
 */
#include "widgets/chart_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quvo::chart {

namespace {

// a * b / c rounded half up, for non-negative a, b and positive c.
std::int64_t mulDivHalfUp(std::int64_t a, std::int64_t b, std::int64_t c) {
    // Doubling both sides adds the half in whole numbers: 1 * 5 / 2 gives (10 + 2) / 4 = 3.
    return (2 * a * b + c) / (2 * c);
}

}  // namespace

QRect plotRect(QSize size, int labelWidth, int textHeight) {
    const int left = kLeftMargin + labelWidth + kLabelGap + kTickLength;
    const int top = kOuterMargin + textHeight / 2;
    // Even a chart too small for its margins keeps right beyond left.
    const int right = std::max(left + 1, size.width() - 1 - kRightMargin);
    const int bottom = std::max(top + 1, size.height() - 1 - kOuterMargin - textHeight / 2);
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

int stepValue(int k, int verticalMax, int divisions) {
    if (divisions <= 0) {
        return 0;
    }
    return static_cast<int>(mulDivHalfUp(k, verticalMax, divisions));
}

int stepY(const QRect& plot, int k, int divisions) {
    if (divisions <= 0) {
        return plot.bottom();
    }
    // Step 0 lands exactly on the axis and step `divisions` exactly on the top line.
    return plot.bottom() - static_cast<int>(mulDivHalfUp(k, plot.bottom() - plot.top(), divisions));
}

int labelStride(int divisions, int plotHeight, int textHeight) {
    if (divisions <= 0 || plotHeight <= 0) {
        return 1;
    }
    // Smallest s with s * plotHeight / divisions >= textHeight.
    const int stride = (textHeight * divisions + plotHeight - 1) / plotHeight;
    // With 10 divisions, height 100 and text 12, stride is 219 / 100 = 2; a zero text height still
    // gives 1.
    return std::max(1, stride);
}

double slotCentreX(const QRect& plot, int point, int pointCount) {
    // Columns 20 to 120 with 4 points make slots of 25, so point 0 sits at 32.5.
    const double slot = static_cast<double>(plot.right() - plot.left()) / std::max(1, pointCount);
    return plot.left() + (point + 0.5) * slot;
}

double pointY(const QRect& plot, double value, int verticalMax) {
    if (verticalMax <= 0 || value >= verticalMax) {
        return plot.top();
    }
    const double height = plot.bottom() - plot.top();
    // Negative values, and not-a-number, sit on the horizontal axis.
    return plot.bottom() - std::max(0.0, value) * height / verticalMax;
}

QPointF pointPosition(const QRect& plot, int point, int pointCount, double value, int verticalMax) {
    return {slotCentreX(plot, point, pointCount), pointY(plot, value, verticalMax)};
}

QPoint snapped(QPointF position) {
    return {static_cast<int>(std::lround(position.x())),
            static_cast<int>(std::lround(position.y()))};
}

QRect markerRect(QPointF position) {
    const int half = kMarkerSize / 2;
    const QPoint corner = snapped(position);
    return QRect(corner.x() - half, corner.y() - half, kMarkerSize, kMarkerSize);
}

QRect markerHitRect(QPointF position) {
    return markerRect(position).adjusted(-kMarkerHitSlack, -kMarkerHitSlack, kMarkerHitSlack,
                                         kMarkerHitSlack);
}

}  // namespace quvo::chart
