#include "ridemap/gui/tiles/tile_fetcher.h"

#include "common/mbtiles.h"
#include "common/program_info.h"
#include "ridemap/gui/tiles/tile_disk_cache.h"

#include <QBuffer>
#include <QHash>
#include <QImageReader>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSet>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <functional>

size_t qHash(const TileAddress& address, size_t seed)
{
    return qHashMulti(seed, address.z, address.x, address.y);
}

namespace {

// Without Cache-Control or Expires a tile is taken as fresh for a day.
constexpr qint64 kDefaultFreshSeconds = 24 * 3600;

QDateTime HttpDate(const QByteArray& text)
{
    // RFC 9110's preferred form, e.g. "Sun, 06 Nov 1994 08:49:37 GMT".
    QDateTime date = QLocale::c().toDateTime(QString::fromLatin1(text.trimmed()), "ddd, dd MMM yyyy HH:mm:ss 'GMT'");
    if (date.isValid())
        date.setTimeSpec(Qt::UTC);
    return date;
}

struct Freshness {
    bool store = true;
    std::optional<QDateTime> until;  // none: the answer does not say
};

// Until when a response may be used without asking again, from its
// Cache-Control (no-store, no-cache and max-age) or Expires.
Freshness FreshnessOf(const QNetworkReply& reply)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QByteArray control = reply.rawHeader("Cache-Control").toLower();
    if (!control.isEmpty()) {
        for (QByteArray part : control.split(',')) {
            part = part.trimmed();
            if (part == "no-store")
                return {false, now};
            if (part == "no-cache")
                return {true, now};
            if (part.startsWith("max-age=")) {
                bool ok = false;
                const qlonglong seconds = part.mid(8).toLongLong(&ok);
                if (ok)
                    return {true, now.addSecs(std::max<qlonglong>(seconds, 0))};
            }
        }
    }
    if (reply.hasRawHeader("Expires")) {
        const QDateTime expires = HttpDate(reply.rawHeader("Expires"));
        return {true, expires.isValid() ? expires : now};  // a bad date means already expired
    }
    return {true, std::nullopt};
}

enum class Decoded { Ok, TooLarge, NoPicture };

// A tile's picture, premultiplied, or RGB32 when it is opaque throughout
// (the same bytes, and the street layer then knows it hides the region).
Decoded DecodeTile(const QByteArray& bytes, int maxSide, QImage& image)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The header alone says the size; a picture too large is never decoded.
    const QSize size = reader.size();
    if (!size.isValid())
        return Decoded::NoPicture;
    if (size.width() > maxSide || size.height() > maxSide)
        return Decoded::TooLarge;
    reader.setAllocationLimit(64);
    if (!reader.read(&image) || image.isNull())
        return Decoded::NoPicture;
    const bool alpha = image.hasAlphaChannel();
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    bool opaque = !alpha;
    if (alpha) {
        opaque = true;
        for (int y = 0; y < image.height() && opaque; ++y) {
            const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                opaque = opaque && qAlpha(row[x]) == 255;
        }
    }
    if (opaque)
        image.reinterpretAsFormat(QImage::Format_RGB32);
    return Decoded::Ok;
}

// A tile read from the disk cache on a pool thread, decoded there.
struct DiskRead {
    std::optional<CachedTile> tile;  // without its body
    bool damaged = false;            // a file there, but bad or no picture
    QImage image;
};

QString HostOf(const QString& url)
{
    const QUrl parsed(url);
    return parsed.host() + ':' + QString::number(parsed.port(parsed.scheme() == "https" ? 443 : 80));
}

}  // namespace

// Lives on the fetcher's thread; every member is touched there only.
class TileFetchWorker : public QObject {
    Q_OBJECT
public:
    TileFetchWorker(TileSource source, TileFetchOptions options)
        : source_(std::move(source)), options_(std::move(options))
    {
    }

    void Start()
    {
        if (source_.kind == TileSourceKind::MBTiles) {
            reader_ = std::make_unique<MBTilesReader>(source_.file);
            if (!reader_->Ok())
                Note(tr("Карта %1: файл не читается").arg(QString::fromStdString(source_.name)));
            return;
        }
        cache_ = std::make_unique<TileDiskCache>(
            options_.cacheFolder.isEmpty() ? TileDiskCache::DefaultFolder() : options_.cacheFolder,
            options_.cacheCapBytes);
        network_ = new QNetworkAccessManager(this);
        network_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        retryTimer_ = new QTimer(this);
        retryTimer_->setSingleShot(true);
        connect(retryTimer_, &QTimer::timeout, this, &TileFetchWorker::Pump);
    }

    void Stop()
    {
        diskPool_.clear();
        diskPool_.waitForDone();
        for (QNetworkReply* reply : std::as_const(inFlight_)) {
            reply->disconnect(this);
            reply->abort();
            reply->deleteLater();
        }
        inFlight_.clear();
        delete network_;
        network_ = nullptr;
        reader_.reset();
        cache_.reset();
    }

    void Want(const QList<TileAddress>& tiles)
    {
        const QSet<TileAddress> keep(tiles.begin(), tiles.end());
        // A tile handed over a moment ago may still be on its way to the
        // owner, who asks again: it is not fetched twice while wanted.
        delivered_.intersect(keep);
        diskChecked_.intersect(keep);
        wanted_.clear();
        for (const TileAddress& address : tiles) {
            if (!delivered_.contains(address))
                wanted_.append(address);
        }
        // Cancelled: out of view.
        for (auto it = inFlight_.begin(); it != inFlight_.end();) {
            if (keep.contains(it.key())) {
                ++it;
                continue;
            }
            QNetworkReply* reply = it.value();
            reply->disconnect(this);
            reply->abort();
            reply->deleteLater();
            --perHost_[reply->property("host").toString()];
            it = inFlight_.erase(it);
        }
        Pump();
    }

signals:
    void tileReady(TileAddress address, QImage image);
    void tileFailed(TileAddress address);
    void tileNotOnDisk(TileAddress address);
    void noteChanged(QString note);

private:
    Decoded Decode(const QByteArray& bytes, QImage& image) const { return DecodeTile(bytes, options_.maxImageSide, image); }

    void Note(const QString& note)
    {
        if (note == note_)
            return;
        note_ = note;
        emit noteChanged(note);
    }

    QString Name() const { return QString::fromStdString(source_.name); }

    void Done(const TileAddress& address)
    {
        validators_.remove(address);
        wanted_.removeAll(address);
        delivered_.insert(address);
        attempts_.remove(address);
        retryAt_.remove(address);
    }

    void Fail(const TileAddress& address, const QString& note, bool retry)
    {
        Note(note);
        const int attempt = ++attempts_[address];
        if (retry && attempt <= options_.retryPausesMs.size()) {
            retryAt_[address] = QDateTime::currentMSecsSinceEpoch() + options_.retryPausesMs[attempt - 1];
            ScheduleRetry();
            return;
        }
        failed_.insert(address);
        Done(address);
        emit tileFailed(address);
    }

    void ScheduleRetry()
    {
        if (retryAt_.isEmpty())
            return;
        const qint64 next = *std::min_element(retryAt_.cbegin(), retryAt_.cend());
        const qint64 wait = std::max<qint64>(0, next - QDateTime::currentMSecsSinceEpoch());
        if (!retryTimer_->isActive() || retryTimer_->remainingTime() > wait)
            retryTimer_->start(static_cast<int>(wait));
    }

    void Pump()
    {
        if (reader_) {
            const QList<TileAddress> wanted = wanted_;
            for (const TileAddress& address : wanted)
                ReadFromFile(address);
            return;
        }
        if (network_ == nullptr)
            return;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const QList<TileAddress> wanted = wanted_;
        for (const TileAddress& address : wanted) {
            if (inFlight_.contains(address) || failed_.contains(address))
                continue;
            if (auto at = retryAt_.find(address); at != retryAt_.end()) {
                if (*at > now)
                    continue;
                retryAt_.erase(at);
            }
            const QString url = QString::fromStdString(ExpandTileUrl(source_, address.z, address.x, address.y));
            // Every tile of the view is read from the disk at once, in
            // parallel, before any of them is asked of the server.
            if (!diskChecked_.contains(address)) {
                if (!diskReading_.contains(address))
                    ReadFromDisk(address, url);
                continue;
            }
            const QString host = HostOf(url);
            if (perHost_.value(host) >= AtOnce(host))
                continue;
            std::optional<CachedTile> cached;
            if (shownFromCache_.contains(address))
                cached = validators_.value(address);
            Request(address, url, host, cached);
        }
        ScheduleRetry();
    }

    void ReadFromDisk(const TileAddress& address, const QString& url)
    {
        diskReading_.insert(address);
        const TileDiskCache* cache = cache_.get();
        const int maxSide = options_.maxImageSide;
        diskPool_.start([this, cache, address, url, maxSide] {
            DiskRead read;
            read.tile = cache->Read(url, read.damaged);
            if (read.tile && DecodeTile(read.tile->body, maxSide, read.image) != Decoded::Ok) {
                read.tile.reset();
                read.damaged = true;
            }
            if (read.tile)
                read.tile->body.clear();
            // Stop waits for this job; a call posted to the worker dies with it.
            QMetaObject::invokeMethod(
                this, [this, address, url, read = std::move(read)] { DiskReadDone(address, url, read); },
                Qt::QueuedConnection);
        });
    }

    void DiskReadDone(const TileAddress& address, const QString& url, const DiskRead& read)
    {
        diskReading_.remove(address);
        if (cache_ == nullptr || !wanted_.contains(address))
            return;
        diskChecked_.insert(address);
        if (read.damaged)
            cache_->Remove(url);  // and fetched again
        if (read.tile && read.tile->freshUntil > QDateTime::currentDateTimeUtc()) {
            Done(address);
            emit tileReady(address, read.image);
            return;
        }
        if (read.tile) {
            // Stale: shown now, asked after.
            shownFromCache_.insert(address);
            validators_.insert(address, *read.tile);
            emit tileReady(address, read.image);
        } else {
            emit tileNotOnDisk(address);
        }
        Pump();
    }

    // Requests under way at once to a host: two, as two connections of
    // HTTP/1.1 carry them; once the host is found to speak HTTP/2, which
    // carries them all over one connection, as many as its streams allow.
    int AtOnce(const QString& host) const
    {
        // HTTP/2 in the clear is spoken from the first request on.
        const bool direct = source_.http2 && QString::fromStdString(source_.urlTemplate).startsWith("http:", Qt::CaseInsensitive);
        return direct || multiplexed_.contains(host) ? options_.streamsPerConnection : options_.connectionsPerHost;
    }

    void Request(const TileAddress& address, const QString& url, const QString& host,
                 const std::optional<CachedTile>& cached)
    {
        QNetworkRequest request{QUrl(url)};
        request.setHeader(QNetworkRequest::UserAgentHeader, TileFetcher::UserAgent());
        // HTTP/2 where the server offers it over TLS (ALPN), or where the
        // source says that it speaks it in the clear; else HTTP/1.1.
        const bool https = QUrl(url).scheme() == "https";
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, https || source_.http2);
        request.setAttribute(QNetworkRequest::Http2DirectAttribute, !https && source_.http2);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        request.setTransferTimeout(options_.timeoutMs);
        if (cached) {
            if (!cached->etag.isEmpty())
                request.setRawHeader("If-None-Match", cached->etag);
            if (!cached->lastModified.isEmpty())
                request.setRawHeader("If-Modified-Since", cached->lastModified);
        }
        QNetworkReply* reply = network_->get(request);
        reply->setProperty("host", host);
        ++perHost_[host];
        inFlight_.insert(address, reply);
        const qint64 limit = options_.maxBodyBytes;
        // Qt's network thread would otherwise take in a whole oversized
        // body before the abort below gets its turn on a busy event loop.
        reply->setReadBufferSize(limit + 1);
        auto tooLarge = [this, reply, limit](qint64 received, qint64 total) {
            if (received > limit || total > limit) {
                reply->setProperty("tooLarge", true);
                reply->abort();
            }
        };
        connect(reply, &QNetworkReply::metaDataChanged, this, [reply, tooLarge] {
            bool ok = false;
            const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
            if (ok)
                tooLarge(0, length);
        });
        connect(reply, &QNetworkReply::downloadProgress, this, tooLarge);
        connect(reply, &QNetworkReply::finished, this, [this, address, url, reply] { Finished(address, url, reply); });
    }

    void Finished(const TileAddress& address, const QString& url, QNetworkReply* reply)
    {
        // What goes into the disk cache is written (and synced) after the
        // next requests are on their way.
        std::function<void()> keep;
        reply->deleteLater();
        const QString host = reply->property("host").toString();
        --perHost_[host];
        inFlight_.remove(address);
        if (reply->attribute(QNetworkRequest::Http2WasUsedAttribute).toBool())
            multiplexed_.insert(host);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const bool stale = shownFromCache_.contains(address);
        if (reply->property("tooLarge").toBool()) {
            Fail(address, tr("Карта %1: сервер прислал слишком большой ответ").arg(Name()), false);
        } else if (status == 304 && stale) {
            keep = [this, url, etag = reply->rawHeader("ETag"), modified = reply->rawHeader("Last-Modified"),
                    until = FreshnessOf(*reply).until] { cache_->Refresh(url, etag, modified, until); };
            shownFromCache_.remove(address);
            Succeeded(address);
        } else if (reply->error() == QNetworkReply::NoError && status == 200) {
            const QByteArray body = reply->readAll();
            QImage image;
            switch (Decode(body, image)) {
            case Decoded::TooLarge:
                Fail(address, tr("Карта %1: тайл слишком велик, пропущен").arg(Name()), false);
                break;
            case Decoded::NoPicture:
                Fail(address, tr("Карта %1: сервер прислал не картинку").arg(Name()), true);
                break;
            case Decoded::Ok:
                if (const Freshness fresh = FreshnessOf(*reply); fresh.store) {
                    const QDateTime now = QDateTime::currentDateTimeUtc();
                    const QDateTime until = fresh.until.value_or(now.addSecs(kDefaultFreshSeconds));
                    keep = [this, url, tile = CachedTile{body, reply->rawHeader("ETag"), reply->rawHeader("Last-Modified"),
                                                          until, std::max<qint64>(0, now.secsTo(until))}] {
                        cache_->Store(url, tile);
                    };
                }
                shownFromCache_.remove(address);
                emit tileReady(address, image);
                Succeeded(address);
                break;
            }
        } else if (status == 429 || status >= 500 || status == 0 || status == 408) {
            // Passing trouble: try again later; a tile at hand stays shown.
            QString note;
            if (status == 429)
                note = tr("Карта %1: сервер просит реже (429), повтор позже").arg(Name());
            else if (status >= 500)
                note = tr("Карта %1: ошибка сервера (%2), повтор позже").arg(Name()).arg(status);
            else if (reply->error() == QNetworkReply::OperationCanceledError ||
                     reply->error() == QNetworkReply::TimeoutError)
                note = tr("Карта %1: сервер не отвечает, повтор позже").arg(Name());
            else
                note = tr("Карта %1: нет связи с сервером%2").arg(Name(), stale ? tr(", показаны сохранённые тайлы") : QString());
            if (stale) {
                // Shown already; asked again on the next view only.
                Note(note);
                Done(address);
                return;
            }
            Fail(address, note, true);
        } else {
            Fail(address, tr("Карта %1: тайла нет на сервере (%2)").arg(Name()).arg(status), false);
        }
        Pump();
        if (keep)
            keep();
    }

    void Succeeded(const TileAddress& address)
    {
        Done(address);
        Note(QString());
    }

    void ReadFromFile(const TileAddress& address)
    {
        Done(address);
        const std::optional<std::vector<uint8_t>> bytes = reader_->Tile(address.z, address.x, address.y);
        if (!bytes) {
            emit tileFailed(address);
            return;
        }
        QImage image;
        const QByteArray data(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size()));
        if (data.size() > options_.maxBodyBytes || Decode(data, image) != Decoded::Ok) {
            Note(tr("Карта %1: тайл в файле не читается").arg(Name()));
            emit tileFailed(address);
            return;
        }
        emit tileReady(address, image);
    }

    TileSource source_;
    TileFetchOptions options_;
    std::unique_ptr<TileDiskCache> cache_;
    std::unique_ptr<MBTilesReader> reader_;
    QNetworkAccessManager* network_ = nullptr;
    QTimer* retryTimer_ = nullptr;
    QList<TileAddress> wanted_;
    QHash<TileAddress, QNetworkReply*> inFlight_;
    QHash<QString, int> perHost_;
    QHash<TileAddress, int> attempts_;
    QHash<TileAddress, qint64> retryAt_;
    QSet<TileAddress> failed_;
    QSet<TileAddress> shownFromCache_;
    QSet<TileAddress> delivered_;
    QSet<TileAddress> diskReading_;
    QSet<TileAddress> diskChecked_;
    QHash<TileAddress, CachedTile> validators_;  // of the stale tiles shown
    QSet<QString> multiplexed_;                  // hosts that spoke HTTP/2
    QThreadPool diskPool_;
    QString note_;
};

TileFetcher::TileFetcher(TileSource source, TileFetchOptions options, QObject* parent)
    : QObject(parent), source_(source)
{
    qRegisterMetaType<TileAddress>();
    worker_ = new TileFetchWorker(std::move(source), std::move(options));
    worker_->moveToThread(&thread_);
    connect(worker_, &TileFetchWorker::tileReady, this, &TileFetcher::tileReady);
    connect(worker_, &TileFetchWorker::tileFailed, this, &TileFetcher::tileFailed);
    connect(worker_, &TileFetchWorker::tileNotOnDisk, this, &TileFetcher::tileNotOnDisk);
    connect(worker_, &TileFetchWorker::noteChanged, this, [this](const QString& note) {
        note_ = note;
        emit noteChanged(note);
    });
    thread_.setObjectName("tile fetcher");
    thread_.start();
    QMetaObject::invokeMethod(worker_, [w = worker_] { w->Start(); }, Qt::QueuedConnection);
}

TileFetcher::~TileFetcher()
{
    QMetaObject::invokeMethod(worker_, [w = worker_] {
        w->Stop();
        delete w;
    }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

void TileFetcher::Want(const QList<TileAddress>& tiles)
{
    QMetaObject::invokeMethod(worker_, [w = worker_, tiles] { w->Want(tiles); }, Qt::QueuedConnection);
}

QByteArray TileFetcher::UserAgent()
{
    return "ridesuite/" + QByteArray::fromStdString(std::string(SuiteVersion())) +
           " (ridemap, a cycling club's ride map viewer)";
}

#include "tile_fetcher.moc"
