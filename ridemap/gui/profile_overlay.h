#pragma once
// The read-out over a shown elevation profile: while the mouse is over the
// plot, a cursor line at the mouse, the distance, elevation and grade beside
// it, the ride's climbing figures at the top of the panel, and a ring on the
// map where the track is at that distance. It is painted over the drawing
// surface and never into it, so the picture underneath stays as drawn.
#include "ridemap/core/canvas.h"
#include "ridemap/core/profile.h"
#include "ridemap/core/profile_readout.h"

#include <QPoint>
#include <QRect>
#include <QTransform>
#include <QStringList>

#include <optional>
#include <vector>

class QPainter;

class ProfileOverlay {
public:
    // The profile of a ride has just been drawn from these points, with a
    // distance axis of `spanKm` (ProfileScale::spanKm).
    void Show(std::vector<ProfilePoint> points, double spanKm, uint16_t code, Colour colour);
    // The profile is gone from the picture.
    void Hide();
    bool Shown() const { return shown_; }

    // The mouse at a position of the image; true when the overlay changed.
    bool MouseAt(QPoint position);
    bool MouseLeft();

    // What is read out now, if the mouse is over the plot.
    const std::optional<ProfileReading>& Reading() const { return reading_; }
    // The ring's centre in map pixels.
    std::optional<QPoint> Marker() const;
    int CursorX() const { return cursorX_; }
    QStringList ReadoutLines() const;
    // "v0042: подъём 100 м, спуск 50 м, высота 0–100 м"; empty without points.
    QString SummaryLine() const;

    // The ring goes where the transform puts the map (whole numbers at
    // pixel centres) in the window; the identity is the default view. It
    // marks the map only: where the track passes under the panels of the
    // top-left corner it is left out there.
    void Paint(QPainter& painter, const QTransform& mapToWindow = QTransform()) const;

    // The area of the plot that the mouse reads out over.
    static const QRect kPlotArea;

private:
    bool shown_ = false;
    std::vector<ProfilePoint> points_;
    std::optional<ClimbSummary> summary_;
    double spanKm_ = 0;
    uint16_t code_ = 0;
    Colour colour_ = 0;
    std::optional<ProfileReading> reading_;
    int cursorX_ = 0;
    int cursorY_ = 0;
};
