#pragma once
// The whole of a text that the window shows cut short with "…": as the
// tooltip of the hint line, and of a row of the list or a line of the ride's
// panel, which are drawn into the map's picture and so have their tooltip
// looked up where the mouse rests. A long text wraps in its tooltip.
#include <QObject>
#include <QPoint>
#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QWidget;

// The text as a tooltip: plain, wrapped at blanks where it is long.
QString WrappedTip(const QString& text);

// Puts the text into the label cut to `room` pixels, and the whole of it in
// the label's tooltip when it was cut. `clipOnly` keeps the old cut, the
// label merely made narrower, without "…".
void SetFittedText(QLabel& label, const QString& text, int room, bool clipOnly = false);

// Shows the tooltip that `lookup` gives for the position of a tooltip event
// on `target`, and none where it gives none.
class CutTextTips : public QObject {
public:
    using Lookup = std::function<std::optional<QString>(QPoint position)>;
    CutTextTips(QWidget* target, Lookup lookup);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* target_;
    Lookup lookup_;
};
