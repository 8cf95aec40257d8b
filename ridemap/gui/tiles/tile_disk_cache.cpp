#include "ridemap/gui/tiles/tile_disk_cache.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <vector>

namespace {

constexpr char kMagic[] = "RIDESUITE-TILE 1";
// A header is a few short lines; more is damage.
constexpr qint64 kMaxHeaderBytes = 16 * 1024;

QByteArray Field(const QList<QByteArray>& lines, const char* name)
{
    const QByteArray prefix = QByteArray(name) + ' ';
    for (const QByteArray& line : lines) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size());
    }
    return {};
}

// Header values must stay on their line.
QByteArray OneLine(const QByteArray& value)
{
    QByteArray clean = value;
    clean.replace('\r', ' ').replace('\n', ' ');
    return clean;
}

}  // namespace

TileDiskCache::TileDiskCache(QString folder, qint64 capBytes) : folder_(std::move(folder)), cap_(capBytes)
{
}

QString TileDiskCache::DefaultFolder()
{
    QString base = qEnvironmentVariable("XDG_CACHE_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + "/.cache";
    return base + "/ridesuite/tiles";
}

QString TileDiskCache::PathOf(const QString& url) const
{
    const QByteArray hash = QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha256).toHex();
    return folder_ + '/' + QString::fromLatin1(hash.left(2)) + '/' + QString::fromLatin1(hash) + ".tile";
}

std::optional<CachedTile> TileDiskCache::Lookup(const QString& url)
{
    bool damaged = false;
    std::optional<CachedTile> tile = Read(url, damaged);
    if (damaged)
        Remove(url);
    return tile;
}

std::optional<CachedTile> TileDiskCache::Read(const QString& url, bool& damaged) const
{
    damaged = false;
    const QString path = PathOf(url);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray all = file.readAll();
    file.close();
    const qsizetype end = all.indexOf("\n\n");
    CachedTile tile;
    bool good = end > 0 && end < kMaxHeaderBytes;
    if (good) {
        const QList<QByteArray> lines = all.left(end).split('\n');
        bool sized = false;
        const qlonglong size = Field(lines, "size").toLongLong(&sized);
        good = lines.value(0) == kMagic && Field(lines, "url") == url.toUtf8() && sized &&
               size == all.size() - end - 2;
        if (good) {
            tile.etag = Field(lines, "etag");
            tile.lastModified = Field(lines, "last-modified");
            tile.freshUntil = QDateTime::fromSecsSinceEpoch(Field(lines, "fresh-until").toLongLong(), Qt::UTC);
            tile.lifetimeSeconds = Field(lines, "lifetime").toLongLong();
            tile.body = all.mid(end + 2);
        }
    }
    if (!good) {
        damaged = true;
        return std::nullopt;
    }
    // A read makes it the most recently used.
    QFile touched(path);
    if (touched.open(QIODevice::ReadWrite))
        touched.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
    return tile;
}

void TileDiskCache::Store(const QString& url, const CachedTile& tile)
{
    const QString path = PathOf(url);
    QDir().mkpath(QFileInfo(path).path());
    const qint64 before = QFileInfo(path).exists() ? QFileInfo(path).size() : 0;
    QByteArray data = kMagic;
    data += "\nurl " + OneLine(url.toUtf8());
    data += "\netag " + OneLine(tile.etag);
    data += "\nlast-modified " + OneLine(tile.lastModified);
    data += "\nfresh-until " + QByteArray::number(tile.freshUntil.toSecsSinceEpoch());
    data += "\nlifetime " + QByteArray::number(tile.lifetimeSeconds);
    data += "\nsize " + QByteArray::number(tile.body.size());
    data += "\n\n";
    data += tile.body;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        return;
    if (total_ >= 0)
        total_ += data.size() - before;
    if (TotalBytes() > cap_)
        Trim();
}

void TileDiskCache::Refresh(const QString& url, const QByteArray& etag, const QByteArray& lastModified,
                            const std::optional<QDateTime>& freshUntil)
{
    std::optional<CachedTile> tile = Lookup(url);
    if (!tile)
        return;
    if (!etag.isEmpty())
        tile->etag = etag;
    if (!lastModified.isEmpty())
        tile->lastModified = lastModified;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    tile->freshUntil = freshUntil.value_or(now.addSecs(tile->lifetimeSeconds));
    if (freshUntil)
        tile->lifetimeSeconds = std::max<qint64>(0, now.secsTo(*freshUntil));
    Store(url, *tile);
}

void TileDiskCache::Remove(const QString& url)
{
    const QString path = PathOf(url);
    const qint64 size = QFileInfo(path).size();
    if (QFile::remove(path) && total_ >= 0)
        total_ -= size;
}

qint64 TileDiskCache::TotalBytes()
{
    if (total_ < 0)
        Scan();
    return total_;
}

void TileDiskCache::Scan()
{
    total_ = 0;
    QDir root(folder_);
    for (const QFileInfo& sub : root.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        for (const QFileInfo& file : QDir(sub.filePath()).entryInfoList({"*.tile"}, QDir::Files))
            total_ += file.size();
    }
}

void TileDiskCache::Trim()
{
    struct Entry {
        QDateTime used;
        QString path;
        qint64 size;
    };
    std::vector<Entry> entries;
    QDir root(folder_);
    for (const QFileInfo& sub : root.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        for (const QFileInfo& file : QDir(sub.filePath()).entryInfoList({"*.tile"}, QDir::Files))
            entries.push_back({file.lastModified().toUTC(), file.filePath(), file.size()});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.used < b.used; });
    total_ = 0;
    for (const Entry& e : entries)
        total_ += e.size;
    const qint64 goal = cap_ / 10 * 9;
    for (const Entry& e : entries) {
        if (total_ <= goal)
            break;
        if (QFile::remove(e.path))
            total_ -= e.size;
    }
}
