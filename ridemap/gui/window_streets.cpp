// The main window's part that chooses the map beneath the rides: the
// chooser (button and M key), the street layer handed to the scene, its
// notes in the hint strip and its attribution's link.
#include "ridemap/gui/Unit1.h"

#include "ridemap/core/window_layout.h"
#include "ridemap/gui/external_actions.h"

#include <QActionGroup>
#include <QMenu>
#include <QShortcut>

using namespace layout;

namespace {

constexpr int kMapButtonWidth = 60;

}  // namespace

void TForm1::MakeStreetMaps()
{
    streetMaps_ = new StreetMapChoice("maps", this);
    connect(streetMaps_, &StreetMapChoice::layerChanged, this, &TForm1::StreetMapChanged);
    connect(streetMaps_, &StreetMapChoice::noteChanged, this, &TForm1::ShowHint);
    MapButton = new QPushButton(QString::fromUtf8("Карта"), this);
    MapButton->setGeometry(kFilterButtonLeft - kHintGap - kMapButtonWidth, kButtonTop, kMapButtonWidth, kButtonHeight);
    MapButton->setFocusPolicy(Qt::NoFocus);
    MapButton->hide();
    connect(MapButton, &QPushButton::clicked, this, &TForm1::ShowMapMenu);
    connect(new QShortcut(QKeySequence(Qt::Key_M), this), &QShortcut::activated, this, &TForm1::ShowMapMenu);
    streetMaps_->Restore();
}

bool TForm1::ChooseBaseMap(const QString& name)
{
    return streetMaps_->Choose(name);
}

void TForm1::StreetMapChanged()
{
    mapsNote_.clear();
    scene_.SetStreetLayer(streetMaps_->Layer());
    ViewChanged(true);
}

void TForm1::UpdateMapButton()
{
    if (MapButton == nullptr)
        return;
    const QWidget* right = FindButton != nullptr && !FindButton->isHidden() ? FindButton : Button5;
    MapButton->move(right->x() - kHintGap - kMapButtonWidth, Button5->y());
    MapButton->setVisible(!scene_.Viewport().IsIdentity() || streetMaps_->Layer() != nullptr);
}

void TForm1::ShowMapMenu()
{
    QMenu menu(this);
    auto* group = new QActionGroup(&menu);
    for (const QString& name : streetMaps_->Names()) {
        QAction* action = menu.addAction(name);
        action->setCheckable(true);
        action->setChecked(name == streetMaps_->Current());
        group->addAction(action);
    }
    const QStringList refusals = streetMaps_->Refusals();
    mapsNote_ = refusals.join("; ");
    ShowHint();
    const QPoint at = MapButton->isVisible() ? MapButton->mapToGlobal(QPoint(0, 0))
                                             : mapToGlobal(QPoint(Button5->x(), Button5->y()));
    const QAction* chosen = menu.exec(at - QPoint(0, menu.sizeHint().height()));
    mapsNote_.clear();
    if (chosen != nullptr)
        streetMaps_->Choose(chosen->text());
    ShowHint();
}

bool TForm1::OpenAttributionAt(QPoint position)
{
    if (!scene_.DrawsMap() || scene_.Streets() == nullptr)
        return false;
    if (!scene_.AttributionRect(Image1->size()).contains(position))
        return false;
    const std::string& link = scene_.Streets()->Source().attributionLink;
    if (!link.empty())
        OpenInBrowser(QString::fromStdString(link));
    return true;
}
