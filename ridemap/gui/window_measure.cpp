// The main window's tools over the map that appear only when asked for: the
// search field with its keys, the ruler, the pointer's latitude and
// longitude in the bottom strip, the export key, and the right button's
// menu that offers them.
#include "ridemap/gui/Unit1.h"

#include "ridemap/core/ruler.h"
#include "ridemap/core/window_layout.h"
#include "ridemap/gui/find_field.h"
#include "ridemap/gui/qt_text.h"
#include "ridemap/gui/ruler_overlay.h"

#include <QMenu>
#include <QShortcut>

using namespace layout;

void TForm1::MakeFindAndMeasure()
{
    Find1 = new FindField(
        Button5,
        [this](const std::string& query) {
            return search_ ? search_->Find(query) : std::vector<FoundPlace>{};
        },
        this);
    connect(Find1, &FindField::chosen, this, &TForm1::ShowFound);
    FindButton = new QPushButton(QString::fromUtf8("Найти…"), this);
    FindButton->hide();
    connect(FindButton, &QPushButton::clicked, this, &TForm1::OpenFind);
    Find1->SetButton(FindButton);

    Ruler = new RulerOverlay(Image1, [this] {
        return scene_.DrawsMap() ? scene_.MapToWindow() : QTransform::fromTranslate(0.5, 0.5);
    });
    connect(Ruler, &RulerOverlay::rightPressed, this, [this](QPoint at) {
        if (Ruler->Active())
            EndRuler();
        else
            MapMenu(at);
    });
    PointerLabel = new QLabel(this);
    PointerLabel->setAutoFillBackground(true);
    PointerLabel->hide();
    connect(Ruler, &RulerOverlay::pointerMoved, this, &TForm1::ShowPointer);
    connect(Ruler, &RulerOverlay::pointerLeft, PointerLabel, &QWidget::hide);
    // The pointer is followed wherever it moves over the map.
    Image1->setMouseTracking(true);

    const auto key = [this](const QKeySequence& sequence, auto action) {
        auto* shortcut = new QShortcut(sequence, this);
        connect(shortcut, &QShortcut::activated, this, action);
        return shortcut;
    };
    key(QKeySequence::Find, [this] { OpenFind(); });
    key(QKeySequence(Qt::Key_F), [this] { ShowWholeRide(); });
    key(QKeySequence(Qt::Key_R), [this] {
        if (Ruler->Active())
            EndRuler();
        else
            StartRuler();
    });
    key(QKeySequence(Qt::CTRL | Qt::Key_E), [this] { ExportRidesAs(false); });
    endRulerKey_ = key(QKeySequence(Qt::Key_Escape), [this] { EndRuler(); });
    endRulerKey_->setEnabled(false);
}

bool TForm1::RulerActive() const
{
    return Ruler != nullptr && Ruler->Active();
}

void TForm1::RulerClick(QPoint position)
{
    Ruler->AddAt(position);
}

void TForm1::StartRuler()
{
    Ruler->Start();
    endRulerKey_->setEnabled(true);
}

void TForm1::EndRuler()
{
    Ruler->End();
    endRulerKey_->setEnabled(false);
}

// Right-aligned in the strip, before its buttons; over the end of a long hint.
void TForm1::ShowPointer(QPointF position)
{
    const MapPoint at = Ruler->MapPointAt(position);
    PointerLabel->setText(Utf8(LatLonText(at)));
    PointerLabel->adjustSize();
    PointerLabel->move(StripButtonsLeft() - kHintGap - PointerLabel->width(), Label1->y());
    PointerLabel->show();
    PointerLabel->raise();
}

void TForm1::MapMenu(QPoint position)
{
    QMenu menu(this);
    const auto item = [&](const char* text, const QKeySequence& shortcut, auto action) {
        QAction* added = menu.addAction(QString::fromUtf8(text));
        added->setShortcut(shortcut);
        connect(added, &QAction::triggered, this, action);
        return added;
    };
    item("Найти город или маршрут…", QKeySequence::Find, [this] { OpenFind(); });
    item("Показать маршрут целиком", QKeySequence(Qt::Key_F), [this] { ShowWholeRide(); })
        ->setEnabled(view_ == View::Selected);
    item("Линейка", QKeySequence(Qt::Key_R), [this] { StartRuler(); });
    item(view_ == View::Selected ? "Экспорт маршрута…" : "Экспорт показанных маршрутов…",
         QKeySequence(Qt::CTRL | Qt::Key_E), [this] { ExportRidesAs(false); });
    menu.exec(Image1->mapToGlobal(position));
}
