#pragma once
// The search field: a line in the bottom strip, opened by Ctrl+F, that
// offers the towns and rides matching what is typed in a completer's list.
// Choosing an answer (a click, or Enter on it; Enter alone takes the first)
// reports it and closes the field; Esc or a click elsewhere closes it. It
// keeps right-aligned beside its anchor (the strip's buttons) as the window
// is resized. Hidden until asked for, it leaves the window's picture alone;
// so does its button, shown only where a window wider than the default one
// leaves the strip room for it.
#include "ridemap/core/place_search.h"

#include <QLineEdit>

#include <functional>
#include <vector>

class QCompleter;
class QStringListModel;

class FindField : public QLineEdit {
    Q_OBJECT
public:
    using Finder = std::function<std::vector<FoundPlace>(const std::string& utf8)>;

    // Placed in the bottom strip left of `anchor`; finder answers a query.
    FindField(QWidget* anchor, Finder finder, QWidget* parent);

    // Shows the field empty with the keyboard in it.
    void Open();
    // The answers offered now.
    const std::vector<FoundPlace>& Offered() const { return offered_; }
    // Takes the offered answer in that row, as a click on it would.
    void Choose(size_t row);
    // The width it opens at.
    static constexpr int kWidth = 320;
    // A button that opens the field, kept left of the anchor while the
    // window is wider than the default one by more than its width.
    void SetButton(QWidget* button);
    static constexpr int kButtonWidth = 60;

signals:
    void chosen(const FoundPlace& place);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Offer(const QString& text);
    void Place();
    void Close();

    void PlaceButton();

    QWidget* anchor_;
    QWidget* button_ = nullptr;
    Finder finder_;
    QCompleter* completer_;
    QStringListModel* model_;
    std::vector<FoundPlace> offered_;
};
