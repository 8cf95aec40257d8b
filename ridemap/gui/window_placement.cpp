#include "ridemap/gui/window_placement.h"

#include "ridemap/gui/filter_settings.h"

#include "ridemap/core/window_layout.h"

#include <QSettings>
#include <QString>
#include <QVariant>

#include <algorithm>
#include <cstdlib>

namespace {

// Far beyond any desktop; a larger value was not written by this program.
constexpr int kMaxExtent = 1 << 15;

// The rectangle moved, not resized, so that as much of it as can lies
// inside `area`; its top-left stays inside when it is the larger.
QRect MovedInside(QRect rect, QRect area)
{
    const int x = std::max(area.left(), std::min(rect.left(), area.right() + 1 - rect.width()));
    const int y = std::max(area.top(), std::min(rect.top(), area.bottom() + 1 - rect.height()));
    rect.moveTo(x, y);
    return rect;
}

bool Plausible(QRect place)
{
    return place.width() > 0 && place.height() > 0 && place.width() <= kMaxExtent && place.height() <= kMaxExtent
           && std::abs(place.x()) <= kMaxExtent && std::abs(place.y()) <= kMaxExtent;
}

QString SettingsKey(const char* key) { return QStringLiteral("places/") + QString::fromUtf8(key); }
QString MaximisedKey(const char* key) { return SettingsKey(key) + QStringLiteral("-maximised"); }

}  // namespace

bool VisibleOnAScreen(QRect client, std::span<const QRect> screens)
{
    if (!Plausible(client))
        return false;
    for (const QRect& screen : screens) {
        if (client.width() > screen.width() || client.height() > screen.height())
            continue;
        const QRect seen = client.intersected(screen);
        if (seen.width() >= std::min(client.width(), kVisibleGrip)
            && seen.height() >= std::min(client.height(), kVisibleGrip))
            return true;
    }
    return false;
}

QRect MainWindowPlace(QRect available, QMargins frame, std::optional<QRect> remembered,
                      std::span<const QRect> screens)
{
    if (screens.empty())
        screens = std::span<const QRect>(&available, 1);
    if (remembered && VisibleOnAScreen(*remembered, screens))
        return *remembered;
    const QSize outer = QSize(layout::kWindowWidth, layout::kWindowHeight).grownBy(frame);
    if (outer.width() <= available.width() && outer.height() <= available.height())
        return MovedInside(QRect(kMainWindowFramePlace, outer), available).marginsRemoved(frame);
    return available.marginsRemoved(frame);
}

QRect FilterWindowPlace(QRect mainFrame, QSize size, QRect available, std::optional<QPoint> remembered)
{
    const QSize fitted = size.boundedTo(available.size());
    if (remembered) {
        const QRect there(*remembered, fitted);
        if (available.contains(there))
            return there;
    }
    int left = mainFrame.right() + 1 - fitted.width();  // over the map's right edge
    if (available.right() - mainFrame.right() >= fitted.width())
        left = mainFrame.right() + 1;
    else if (mainFrame.left() - available.left() >= fitted.width())
        left = mainFrame.left() - fitted.width();
    return MovedInside(QRect(QPoint(left, mainFrame.top()), fitted), available);
}

void RememberWindowPlace(const char* key, QRect place)
{
    if (!FilterRemembering())
        return;
    QSettings settings(QString::fromUtf8(kSettingsOrganisation), QString::fromUtf8(kSettingsApplication));
    settings.setValue(SettingsKey(key), place);
}

void RememberWindowMaximised(const char* key, bool maximised)
{
    if (!FilterRemembering())
        return;
    QSettings settings(QString::fromUtf8(kSettingsOrganisation), QString::fromUtf8(kSettingsApplication));
    settings.setValue(MaximisedKey(key), maximised);
}

bool RememberedWindowMaximised(const char* key)
{
    if (!FilterRemembering())
        return false;
    const QSettings settings(QString::fromUtf8(kSettingsOrganisation), QString::fromUtf8(kSettingsApplication));
    const QVariant value = settings.value(MaximisedKey(key));
    // Read back from the file a bool is the text "true".
    return value.typeId() == QMetaType::Bool ? value.toBool() : value.toString() == QStringLiteral("true");
}

std::optional<QRect> RememberedWindowPlace(const char* key)
{
    if (!FilterRemembering())
        return std::nullopt;
    const QSettings settings(QString::fromUtf8(kSettingsOrganisation), QString::fromUtf8(kSettingsApplication));
    const QVariant value = settings.value(SettingsKey(key));
    if (value.typeId() != QMetaType::QRect || !Plausible(value.toRect()))
        return std::nullopt;
    return value.toRect();
}
