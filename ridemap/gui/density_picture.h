#pragma once
// The density view's picture: the map bitmap faded to a light grey, every
// pixel that a route passes in the palette colour of its route count, and a
// legend of the palette with the counts at its stops in a free corner.
#include "ridemap/core/route_density.h"

#include <QImage>
#include <QRect>
#include <QSize>

class QPainter;

QImage DensityPicture(const QImage& map, const RouteDensity& density);

// A map pixel where no route passes: light grey of its brightness.
QRgb DensityFaded(QRgb rgb);

// The palette with the counts at its stops, in a box of DensityLegendSize().
void DrawDensityLegend(QPainter& painter, const QRect& area, const DensityScale& scale);
QSize DensityLegendSize();

// Where the legend goes on a picture of that density: the corner, of those
// the window leaves free (all but the top-left one, where the list and the
// panels go), that covers the fewest counted pixels.
QRect DensityLegendArea(const RouteDensity& density);
