#include "ridemap/gui/cut_text_tips.h"

#include "ridemap/core/text_fit.h"
#include "ridemap/gui/qt_text.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QLabel>
#include <QTextDocument>
#include <QToolTip>
#include <QWidget>

QString WrappedTip(const QString& text)
{
    // As rich text a tooltip wraps at blanks instead of running off the screen.
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

void SetFittedText(QLabel& label, const QString& text, int room, bool clipOnly)
{
    const QFontMetrics metrics = label.fontMetrics();
    const std::string utf8 = text.toStdString();
    const std::string fitted = FitText(utf8, room, [&metrics](const std::string& part) {
        return metrics.horizontalAdvance(Utf8(part));
    });
    const bool cut = fitted != utf8;
    label.setText(cut && !clipOnly ? Utf8(fitted) : text);
    label.adjustSize();
    if (label.width() > room)
        label.resize(std::max(0, room), label.height());
    label.setToolTip(cut ? WrappedTip(text) : QString());
}

CutTextTips::CutTextTips(QWidget* target, Lookup lookup) : QObject(target), target_(target), lookup_(std::move(lookup))
{
    target->installEventFilter(this);
}

bool CutTextTips::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != target_ || event->type() != QEvent::ToolTip)
        return false;
    const auto* help = static_cast<QHelpEvent*>(event);
    if (const std::optional<QString> text = lookup_(help->pos()))
        QToolTip::showText(help->globalPos(), WrappedTip(*text), target_);
    else
        QToolTip::hideText();
    return true;
}
