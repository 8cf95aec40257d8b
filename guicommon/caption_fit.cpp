// The measure is the style's own: the caption is drawn centred in the
// button's contents rectangle (SE_PushButtonContents), so a caption wider
// than that rectangle loses both its ends. A button that fits is left
// exactly as designed, so windows whose captions fit look as before; one
// that does not gets the width the style would give the caption
// (text width + PM_ButtonMargin + both frames, as QCommonStyle sizes a
// push button), without the style's minimum width.
#include "guicommon/caption_fit.h"

#include <QFontMetrics>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

namespace {

QStyleOptionButton OptionOf(const QPushButton& button)
{
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = button.text();
    if (button.isDefault())
        option.features |= QStyleOptionButton::DefaultButton;
    return option;
}

int TextWidth(const QPushButton& button)
{
    return QFontMetrics(button.font()).horizontalAdvance(button.text());
}

}  // namespace

bool CaptionFits(const QPushButton& button)
{
    const QStyleOptionButton option = OptionOf(button);
    const QRect contents = button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button);
    return TextWidth(button) <= contents.width();
}

void FitButtonToCaption(QPushButton& button, int designedWidth)
{
    button.ensurePolished();
    button.resize(designedWidth, button.height());
    if (CaptionFits(button))
        return;
    const QStyleOptionButton option = OptionOf(button);
    const QStyle* style = button.style();
    const int margin = style->pixelMetric(QStyle::PM_ButtonMargin, &option, &button);
    const int frame = style->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &button);
    button.resize(TextWidth(button) + margin + 2 * frame, button.height());
}
