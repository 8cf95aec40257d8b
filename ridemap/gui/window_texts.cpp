// The main window's texts that can be longer than their room: the hint
// line, cut before the filter button, and the list's rows and the ride's
// panel lines, cut at the panel's edge by the drawing (ride_panels); the
// whole of each shows as its tooltip.
#include "ridemap/gui/Unit1.h"

#include "ridemap/core/ride_panels.h"
#include "ridemap/core/text_fit.h"
#include "ridemap/core/window_layout.h"
#include "ridemap/gui/cut_text_tips.h"
#include "ridemap/gui/qt_text.h"

#include <algorithm>

using namespace layout;

void TForm1::FitHint(const QString& text)
{
    // At the default width the hint is cut as it always was; elsewhere it
    // ends in "…".
    const int room = StripButtonsLeft() - kHintGap - Label1->x();
    SetFittedText(*Label1, text, room, width() == kWindowWidth);
}

// The bottom strip's buttons right of the hint: the filter's, and the search
// and map buttons left of it where they show.
int TForm1::StripButtonsLeft() const
{
    int left = Button5->x();
    for (const QWidget* button : {static_cast<const QWidget*>(FindButton), static_cast<const QWidget*>(MapButton)})
        if (button != nullptr && !button->isHidden())
            left = std::min(left, button->x());
    return left;
}

void TForm1::MakeTextTips()
{
    new CutTextTips(Image1, [this](QPoint at) { return CutTextAt(at); });
}

std::optional<QString> TForm1::CutTextAt(QPoint at) const
{
    if (at.x() < kPanelLeft || at.x() >= kPanelRight)
        return std::nullopt;
    std::string full;
    const RouteTable& table = routes_.Table();
    if (view_ == View::Selected && at.y() >= kInfoTop && at.y() < kInfoTop + 6 * kInfoLineHeight) {
        const auto lines = RideInfoLines(selectedCode_, RouteLength(table, selectedCode_), catalogue_);
        full = lines[static_cast<size_t>((at.y() - kInfoTop) / kInfoLineHeight)];
    } else if (view_ == View::List && listMode_) {
        const std::optional<size_t> row = list_->RowAt(at);
        if (!row)
            return std::nullopt;
        const uint16_t code = list_->Hits()[*row];
        full = ListEntryText(code, *row, RouteLength(table, code), catalogue_);
    } else {
        return std::nullopt;
    }
    // Measured in the font the panels were drawn in, which the surface keeps.
    const auto measure = [this](const std::string& text) { return surface_.TextWidth(text); };
    if (FitText(full, kPanelTextRoom, measure) == full)
        return std::nullopt;
    return Utf8(full);
}
