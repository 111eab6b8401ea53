#pragma once
// Where the line chart puts things: the plot area, the step lines and their labels, the slot of
// every point and its height. Pure functions of sizes and values, so the picture's rules can be
// checked without a widget; the chart's paint event only loops over them.
//
// The plot is given as a QRect whose left()/top()/right()/bottom() are the pixel columns and rows
// of its four frame lines: the vertical axis, the top line, the right line and the horizontal
// axis. Its drawing height is bottom() - top() and its drawing width right() - left().

#include <QPointF>
#include <QRect>
#include <QSize>

namespace quvo::chart {

// Markers are even-sized squares centred on a pixel corner, so that they sit symmetrically on
// the 2-pixel curve lines drawn through the same corners.
inline constexpr int kMarkerSize = 6;
inline constexpr qreal kCurveWidth = 2;
inline constexpr int kMarkerHitSlack = 1;  // the tip also answers this far around a marker
inline constexpr int kLabelGap = 4;        // between a step label and its tick
inline constexpr int kTickLength = 3;      // outward from the vertical axis
// The window shows the chart from its sixth column on, so the labels start well inside.
inline constexpr int kLeftMargin = 10;
inline constexpr int kOuterMargin = 4;  // above and below
inline constexpr int kRightMargin = 8;

// The plot inside a chart of `size`, leaving room on the left for step labels `labelWidth`
// wide, and half a text line above the top and below the bottom for the end labels. Never
// narrower or lower than one pixel.
QRect plotRect(QSize size, int labelWidth, int textHeight);

// The value of step k (0 = origin, divisions = top): k * verticalMax / divisions rounded half up
// to a whole number.
int stepValue(int k, int verticalMax, int divisions);

// The pixel row of step line k, whole pixels so the lines stay crisp.
int stepY(const QRect& plot, int k, int divisions);

// Every how many steps a label is written so that labels do not overlap: 1 unless the steps are
// closer than a text line.
int labelStride(int divisions, int plotHeight, int textHeight);

// The middle of slot `point` when the plot width is cut into `pointCount` equal slots.
double slotCentreX(const QRect& plot, int point, int pointCount);

// The row of a value: value * height / verticalMax above the horizontal axis; values at or above
// verticalMax sit on the top line. With verticalMax 0 every value is at or above it, so every
// point sits on the top line.
double pointY(const QRect& plot, double value, int verticalMax);

QPointF pointPosition(const QRect& plot, int point, int pointCount, double value, int verticalMax);

// A point's position snapped to whole pixels: where its lines meet and its marker is centred.
QPoint snapped(QPointF position);

// The marker of a point: pixels snapped.x() - 3 .. snapped.x() + 2, the same for rows.
QRect markerRect(QPointF position);

// The area in which resting the mouse shows the point's tip.
QRect markerHitRect(QPointF position);

}  // namespace quvo::chart
