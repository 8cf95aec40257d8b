#pragma once
// Tiles fetched from the web, kept on disk between runs.
//
// One file per tile address under the cache folder
// ($XDG_CACHE_HOME/ridesuite/tiles), named by the SHA-256 of the address so
// that nothing a server sends ever names a file. A file is a short text
// header (the address, the validators ETag and Last-Modified, the time the
// tile stays fresh until, the body's length) and the body. A file whose
// header, address or length does not match is damaged: it is deleted and
// the tile counts as missing. Files are written beside their place and
// renamed into it, so a crash leaves no half file under a tile's name.
//
// The folder's size is capped: past the cap the least recently used files
// (by modification time, which a read renews) go until it is 90 % full.
// Used from one thread at a time, but for Read, which leaves the folder's
// bookkeeping alone and may run on any thread, several at once.
#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

struct CachedTile {
    QByteArray body;
    QByteArray etag;
    QByteArray lastModified;
    QDateTime freshUntil;  // UTC
    // How long the server let it stay fresh, for a revalidation that does
    // not say it again.
    qint64 lifetimeSeconds = 0;
};

class TileDiskCache {
public:
    static constexpr qint64 kDefaultCapBytes = qint64{500} << 20;

    explicit TileDiskCache(QString folder, qint64 capBytes = kDefaultCapBytes);

    // $XDG_CACHE_HOME/ridesuite/tiles (~/.cache when unset).
    static QString DefaultFolder();

    std::optional<CachedTile> Lookup(const QString& url);
    // Lookup without dropping a damaged file: `damaged` tells that one is
    // there (for Remove on the cache's own thread).
    std::optional<CachedTile> Read(const QString& url, bool& damaged) const;
    void Store(const QString& url, const CachedTile& tile);
    // A 304: the validators anew, fresh until `freshUntil` or, when the
    // answer did not say, for the lifetime it had; the body kept.
    void Refresh(const QString& url, const QByteArray& etag, const QByteArray& lastModified,
                 const std::optional<QDateTime>& freshUntil);
    void Remove(const QString& url);

    const QString& Folder() const { return folder_; }
    qint64 TotalBytes();

private:
    QString PathOf(const QString& url) const;
    void Scan();
    void Trim();

    QString folder_;
    qint64 cap_;
    qint64 total_ = -1;  // unknown until the folder is scanned
};
