#pragma once
// The density view's picture: the map bitmap faded to a light grey, every
// pixel that a route passes in the palette colour of its route count, and a
// legend of the palette with the counts at its stops in a free corner.
#include "ridemap/core/route_density.h"

#include <QImage>
#include <QRgb>
#include <QRect>
#include <QSize>

class QPainter;

QImage DensityPicture(const QImage& map, const RouteDensity& density);

// A map pixel where no route passes: light grey of its brightness, so that
// the map stays legible but gives way to the palette, whose darkest colour
// then stands out most. Inline: the pictures call it for every pixel.
inline QRgb DensityFaded(QRgb rgb)
{
    const int luminance = (qRed(rgb) * 299 + qGreen(rgb) * 587 + qBlue(rgb) * 114) / 1000;
    const int grey = 170 + luminance * 80 / 255;
    return qRgb(grey, grey, grey);
}

// The palette with the counts at its stops, in a box of DensityLegendSize().
void DrawDensityLegend(QPainter& painter, const QRect& area, const DensityScale& scale);
QSize DensityLegendSize();

// Where the legend goes on a picture of that density: the corner, of those
// the window leaves free (all but the top-left one, where the list and the
// panels go), that covers the fewest counted pixels.
QRect DensityLegendArea(const RouteDensity& density);
