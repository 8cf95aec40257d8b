#pragma once
// The updater's window: four steps, one button each, that bring the working
// folder's catalogue, tracks and route database up to date from the club site.
#include "common/clubsettings.h"
#include "rideupdate/downloads.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class QWebEngineDownloadRequest;
class QWebEngineProfile;
class QWebEngineView;

// Chromium's settings for this program; must run before the QApplication
// exists. Disables its sandbox when running as root (it refuses to start
// otherwise) and its own background traffic: the updater talks only to the
// club site.
void PrepareWebEngineEnvironment();

class TForm1 : public QWidget {
    Q_OBJECT

public:
    // programDir: where trackbase and ridemap are; the program's own folder
    // when empty.
    explicit TForm1(const QString& programDir = QString(), QWidget* parent = nullptr);
    ~TForm1() override;

    QLabel* Label1;
    QWebEngineView* WebBrowser1;
    QPushButton* Button1;
    QPushButton* Button2;
    QPlainTextEdit* Memo1;
    QPushButton* Button3;
    QPushButton* Button4;
    QTimer* Timer1;
    // "Скачать все", shown with Button3 when archives are missing, and its
    // progress: archives done of all, bytes of the current archive.
    QPushButton* DownloadAllButton;
    QProgressBar* ArchivesProgressBar;
    QProgressBar* BytesProgressBar;

    void FormCreate();
    void Button1Click();
    void WebBrowser1DocumentComplete(bool ok);
    void Button2Click();
    void Button3Click();
    void Timer1Timer();
    void Button4Click();
    void DownloadAllClick();

    // The memo's lines as the steps see them (UTF-8); the memo is read-only,
    // so this is what it shows.
    const std::vector<std::string>& Memo1Lines() const { return memoLines_; }
    // Notes shown in the memo below those lines: refused and failed
    // downloads, archives that were not unpacked.
    const std::vector<std::string>& Memo1Notes() const { return memoNotes_; }

private:
    void ListMissingTracks();
    void CatalogueFromPages(const std::vector<std::string>& pageTexts);
    void DownloadRequested(QWebEngineDownloadRequest* download);
    void SetLabel1(const QString& text);
    void SetMemo1Lines(std::vector<std::string> lines);
    void AddMemoNote(const QString& note);
    void ShowMemo();
    void RequestArchive(size_t entry);
    void DownloadNextArchive();
    void ArchiveEnded(const QString& failure);
    void Guarded(const std::function<void()>& step);

    QWebEngineProfile* profile_;
    QString programDir_;
    ClubSettings settings_;
    uint8_t PageCounter = 0;
    std::optional<std::vector<std::string>> DownloadList;
    std::vector<std::string> memoLines_;
    std::vector<std::string> memoNotes_;
    // What unpacking said of each download list entry, once Button4 has
    // unpacked the archives.
    std::optional<std::vector<std::string>> unpackNotes_;
    DownloadGate gate_;
    // "Скачать все": the entries still to fetch, the archive being fetched
    // and a watchdog for a request that never turns into a download.
    std::vector<size_t> allQueue_;
    size_t allTotal_ = 0;
    size_t allDone_ = 0;
    std::string allCurrent_;
    bool allRunning_ = false;
    QTimer* allWatchdog_;
    QString labelBeforeDownload_;
    QString downloadLabel_;
};

// Asks the browser's current page for its HTML and, once it arrives, calls
// done with pageTexts plus the page as UTF-8 bytes.
void SavePageText(QWebEngineView* browser, std::vector<std::string> pageTexts,
                  std::function<void(const std::vector<std::string>&)> done);
