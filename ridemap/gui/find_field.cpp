#include "ridemap/gui/find_field.h"

#include "ridemap/core/window_layout.h"
#include "ridemap/gui/qt_text.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QStringListModel>

FindField::FindField(QWidget* anchor, Finder finder, QWidget* parent)
    : QLineEdit(parent), anchor_(anchor), finder_(std::move(finder))
{
    setPlaceholderText(QString::fromUtf8("Город, код, название или участник"));
    setClearButtonEnabled(true);
    model_ = new QStringListModel(this);
    completer_ = new QCompleter(model_, this);
    // The search has chosen and ordered the answers: show them all as they are.
    completer_->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    completer_->setMaxVisibleItems(12);
    completer_->setWidget(this);
    connect(completer_, qOverload<const QModelIndex&>(&QCompleter::activated), this,
            [this](const QModelIndex& index) {
                if (index.isValid())
                    Choose(static_cast<size_t>(index.row()));
            });
    connect(this, &QLineEdit::textEdited, this, &FindField::Offer);
    connect(this, &QLineEdit::returnPressed, this, [this] {
        if (isVisible() && !offered_.empty())
            Choose(0);
    });
    // The strip's buttons move with the window's edge: the field follows.
    anchor_->installEventFilter(this);
    hide();
}

void FindField::Open()
{
    clear();
    offered_.clear();
    model_->setStringList({});
    Place();
    show();
    raise();
    setFocus(Qt::ShortcutFocusReason);
}

void FindField::Offer(const QString& text)
{
    offered_ = finder_(text.toStdString());
    QStringList labels;
    for (const FoundPlace& place : offered_)
        labels.push_back(Utf8(place.label));
    model_->setStringList(labels);
    if (labels.isEmpty()) {
        completer_->popup()->hide();
        return;
    }
    completer_->complete();
    completer_->popup()->setMinimumWidth(std::max(width(), 420));
}

void FindField::Choose(size_t row)
{
    if (row >= offered_.size())
        return;
    const FoundPlace place = offered_[row];
    Close();
    emit chosen(place);
}

void FindField::Close()
{
    completer_->popup()->hide();
    hide();
    if (parentWidget())
        parentWidget()->setFocus(Qt::OtherFocusReason);
}

void FindField::Place()
{
    const int left = anchor_->x() - 4 - kWidth;
    setGeometry(std::max(0, left), anchor_->y(), kWidth, anchor_->height());
}

void FindField::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        Close();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

// The completer's list takes the focus for a moment; anything else closes.
void FindField::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    if (event->reason() != Qt::PopupFocusReason && !completer_->popup()->isVisible())
        hide();
}

void FindField::SetButton(QWidget* button)
{
    button_ = button;
    PlaceButton();
}

// The default window's strip is full: only the room a wider window adds
// takes the button.
void FindField::PlaceButton()
{
    if (button_ == nullptr || parentWidget() == nullptr)
        return;
    const int extra = parentWidget()->width() - layout::kWindowWidth;
    button_->setGeometry(anchor_->x() - 4 - kButtonWidth, anchor_->y(), kButtonWidth, anchor_->height());
    button_->setVisible(extra >= kButtonWidth + 4 + layout::kHintGap);
}

bool FindField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == anchor_ && event->type() == QEvent::Move) {
        PlaceButton();
        if (isVisible())
            Place();
    }
    return QLineEdit::eventFilter(watched, event);
}
