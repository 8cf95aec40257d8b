#pragma once
// Fetches a street map's tiles on a thread of its own and hands them over
// decoded, so that neither the network nor the decoding takes the GUI
// thread's time.
//
// The owner says which tiles the view wants (Want), in the order it wants
// them; tiles it no longer wants are cancelled, queued or under way. Each
// wanted tile ends in tileReady (possibly more than once: a stale cached
// tile at once, then the fresh one) or tileFailed.
//
// Web sources go through the disk cache first: every wanted tile is read
// and decoded on a pool of threads at once, before any is asked of the
// server (tileNotOnDisk tells which must come from it). A fresh tile is
// taken as it is; a stale one is shown at once and revalidated
// (If-None-Match / If-Modified-Since), and kept when the server cannot be
// reached, whatever its age. Over HTTP/1.1 at most two requests per host
// are under way, so at most two connections; a server that speaks HTTP/2
// (https servers offer it in the TLS handshake, ALPN; an http source may
// say that it speaks it in the clear) carries every request over one
// connection, and once one answer came that way up to
// `streamsPerConnection` go at once. Every request names the suite and its
// version in User-Agent. A response whose length is over
// 2 MB, or a picture over 1024 x 1024, is dropped before it is decoded; a
// cached body that does not decode is deleted and fetched again.
// Failures (no connection, a time-out, 429, 5xx, a body that is no picture)
// are retried after growing pauses, then given up; 404 and the like are
// given up at once. Each kind of failure leaves one short note (noteChanged)
// until the next success.
//
// MBTiles files are read on the same thread, with the same checks.
#include "ridemap/core/tile_source.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QThread>

#include <memory>

struct TileAddress {
    int z = 0;
    int x = 0;
    int y = 0;
    bool operator==(const TileAddress&) const = default;
};
size_t qHash(const TileAddress& address, size_t seed = 0);
Q_DECLARE_METATYPE(TileAddress)

struct TileFetchOptions {
    QString cacheFolder;  // empty: TileDiskCache::DefaultFolder()
    qint64 cacheCapBytes = qint64{500} << 20;
    int timeoutMs = 15000;
    int connectionsPerHost = 2;
    int streamsPerConnection = 32;  // over HTTP/2
    QList<int> retryPausesMs{2000, 8000, 30000};
    qint64 maxBodyBytes = qint64{2} << 20;
    int maxImageSide = 1024;
};

class TileFetchWorker;

class TileFetcher : public QObject {
    Q_OBJECT
public:
    explicit TileFetcher(TileSource source, TileFetchOptions options = {}, QObject* parent = nullptr);
    // Cancels everything and waits for the thread.
    ~TileFetcher() override;

    const TileSource& Source() const { return source_; }
    // The tiles wanted now, most wanted first; the others are cancelled.
    // Tiles handed over since they were first wanted are not fetched again
    // while they stay wanted.
    void Want(const QList<TileAddress>& tiles);
    // The note of the last failure, empty after a success.
    QString Note() const { return note_; }
    // The User-Agent every request carries.
    static QByteArray UserAgent();

signals:
    void tileReady(TileAddress address, QImage image);
    void tileFailed(TileAddress address);
    // Not in the disk cache (or stale there): it comes from the server, if at all.
    void tileNotOnDisk(TileAddress address);
    void noteChanged(QString note);

private:
    TileSource source_;
    QThread thread_;
    TileFetchWorker* worker_ = nullptr;
    QString note_;
};
