#include "ridemap/gui/street_map_choice.h"

#include "ridemap/gui/filter_settings.h"

#include <QSettings>

namespace {

constexpr char kSettingsKey[] = "map/base";

}  // namespace

QString StreetMapChoice::RegionMapName()
{
    return QString::fromUtf8("Карта области");
}

StreetMapChoice::StreetMapChoice(const QString& mapsFolder, QObject* parent)
    : QObject(parent), list_(LoadTileSources(mapsFolder.toStdString())), current_(RegionMapName())
{
}

QStringList StreetMapChoice::Names() const
{
    QStringList names{RegionMapName()};
    for (const TileSource& source : list_.sources)
        names << QString::fromStdString(source.name);
    return names;
}

QStringList StreetMapChoice::Refusals() const
{
    QStringList lines;
    for (const TileSourceRefusal& refusal : list_.refused)
        lines << QString::fromStdString(refusal.file) + QString::fromUtf8(": не принят (") +
                     QString::fromStdString(refusal.reason) + ")";
    return lines;
}

bool StreetMapChoice::Choose(const QString& name)
{
    const TileSource* chosen = nullptr;
    for (const TileSource& source : list_.sources) {
        if (QString::fromStdString(source.name) == name)
            chosen = &source;
    }
    if (chosen == nullptr && name != RegionMapName())
        return false;
    if (name != current_) {
        current_ = name;
        layer_ = chosen ? std::make_shared<StreetLayer>(*chosen, options_) : nullptr;
        if (layer_)
            connect(layer_.get(), &StreetLayer::noteChanged, this, &StreetMapChoice::noteChanged);
        emit layerChanged();
        emit noteChanged();
    }
    if (FilterRemembering())
        QSettings(kSettingsOrganisation, kSettingsApplication).setValue(kSettingsKey, name);
    return true;
}

void StreetMapChoice::Restore()
{
    if (!FilterRemembering())
        return;
    const QString name = QSettings(kSettingsOrganisation, kSettingsApplication).value(kSettingsKey).toString();
    // A map since taken out of maps/ leaves the region map.
    if (!name.isEmpty() && Names().contains(name))
        Choose(name);
}
