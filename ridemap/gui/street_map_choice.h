#pragma once
// Which map lies beneath the rides: the region map (the default) or one of
// the street maps of the working folder's maps/ and the built-in
// OpenStreetMap entry. The choice is remembered in the user's settings
// (`map/base`) while the filter is (not in the render mode).
#include "ridemap/core/tile_source.h"
#include "ridemap/gui/tiles/street_layer.h"

#include <QObject>
#include <QStringList>

#include <memory>

class StreetMapChoice : public QObject {
    Q_OBJECT
public:
    // The region map's entry in the chooser.
    static QString RegionMapName();

    // Reads the sources of `mapsFolder` (refused files are listed by Refusals()).
    explicit StreetMapChoice(const QString& mapsFolder, QObject* parent = nullptr);

    // The region map first, then the sources.
    QStringList Names() const;
    QString Current() const { return current_; }
    // "maps/x.ini: reason" for each file left out.
    QStringList Refusals() const;
    // Shows the named map; false for a name not in the list.
    bool Choose(const QString& name);
    // The choice of the last run, when remembering is on.
    void Restore();
    // For layers made from now on (the render mode gives up sooner).
    void SetFetchOptions(const TileFetchOptions& options) { options_ = options; }
    // The street layer of the current choice, none for the region map.
    std::shared_ptr<StreetLayer> Layer() const { return layer_; }
    // The street layer's last failure, or empty.
    QString Note() const { return layer_ ? layer_->Note() : QString(); }

signals:
    void layerChanged();
    void noteChanged();

private:
    TileSourceList list_;
    QString current_;
    TileFetchOptions options_;
    std::shared_ptr<StreetLayer> layer_;
};
