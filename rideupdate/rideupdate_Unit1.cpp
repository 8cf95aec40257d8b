#include "rideupdate/rideupdate_Unit1.h"

#include "common/catalogue_format.h"
#include "guicommon/caption_fit.h"
#include "rideupdate/catalogue_builder.h"
#include "rideupdate/downloads.h"
#include "rideupdate/missing_tracks.h"
#include "rideupdate/track_archive.h"
#include "rideupdate/unpack_script.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <algorithm>
#include <climits>
#include <exception>
#include <memory>
#include <unistd.h>

namespace {

const QString kProgramTitle = QStringLiteral("rideupdate");
const QString kTextDownloading = QStringLiteral("Скачайте все недостающие треки в папку \\tracks");
const QString kTextReadyToUnpack =
    QStringLiteral("Нажмите кнопку для распаковки и компиляции треков и запуска ridemap");

QString FromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

void PrepareWebEngineEnvironment()
{
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    for (const char* flag : {"--disable-background-networking", "--disable-component-update", "--no-first-run"}) {
        if (!flags.contains(flag))
            flags += QByteArray(flags.isEmpty() ? "" : " ") + flag;
    }
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

void SavePageText(QWebEngineView* browser, std::vector<std::string> pageTexts,
                  std::function<void(const std::vector<std::string>&)> done)
{
    browser->page()->toHtml([pageTexts = std::move(pageTexts), done = std::move(done)](const QString& html) mutable {
        QByteArray bytes = html.toUtf8();
        pageTexts.emplace_back(bytes.constData(), static_cast<size_t>(bytes.size()));
        done(pageTexts);
    });
}

TForm1::TForm1(const QString& programDir, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      programDir_(programDir.isEmpty() ? QCoreApplication::applicationDirPath() : programDir)
{
    setWindowTitle(QStringLiteral("Обновление для интерактивной карты веломаршрутов MRV"));
    move(223, 124);
    setFixedSize(736, 524);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Button));
    setPalette(pal);
    setAutoFillBackground(true);
    QFont formFont(QStringLiteral("MS Sans Serif"));
    formFont.setStyleHint(QFont::SansSerif);
    formFont.setPixelSize(11);
    setFont(formFont);

    Label1 = new QLabel(this);
    Label1->move(24, 504);
    SetLabel1(QStringLiteral("Нажмите кнопку для загрузки списка велопробегов"));

    // A profile of its own, kept in memory only, so that downloads reach
    // this window's handler and nothing is left on disk but the archives.
    profile_ = new QWebEngineProfile(this);
    connect(profile_, &QWebEngineProfile::downloadRequested, this, &TForm1::DownloadRequested);
    WebBrowser1 = new QWebEngineView(this);
    WebBrowser1->setPage(new QWebEnginePage(profile_, WebBrowser1));
    WebBrowser1->setGeometry(0, 8, 361, 449);
    connect(WebBrowser1, &QWebEngineView::loadFinished, this, &TForm1::WebBrowser1DocumentComplete);

    // A caption that the machine's font makes too wide for its button widens
    // the button to the right.
    auto makeButton = [this](const QString& caption, int width, void (TForm1::*handler)()) {
        auto* button = new QPushButton(caption, this);
        button->setGeometry(24, 472, width, 25);
        FitButtonToCaption(*button, width);
        connect(button, &QPushButton::clicked, this, handler);
        return button;
    };
    Button1 = makeButton(QStringLiteral("Получить список ВП"), 121, &TForm1::Button1Click);
    Button2 = makeButton(QStringLiteral("Сгенерировать список обновлений"), 193, &TForm1::Button2Click);
    Button2->hide();

    Memo1 = new QPlainTextEdit(this);
    Memo1->setGeometry(368, 8, 369, 449);
    // Read-only: each line stands for the download list's entry of the same
    // number, and edits would break that.
    Memo1->setReadOnly(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    SetMemo1Lines({""});

    Button3 = makeButton(QStringLiteral("Скачать трек"), 89, &TForm1::Button3Click);
    Button3->hide();
    Button4 = makeButton(QStringLiteral("Скомпилировать маршруты и запустить ridemap"), 273, &TForm1::Button4Click);
    Button4->hide();
    // Beside Button3, on the same row, each 8 pixels after the one before
    // however wide the captions have made the buttons.
    DownloadAllButton = makeButton(QStringLiteral("Скачать все"), 105, &TForm1::DownloadAllClick);
    DownloadAllButton->move(Button3->geometry().right() + 9, 472);
    DownloadAllButton->hide();
    ArchivesProgressBar = new QProgressBar(this);
    ArchivesProgressBar->setGeometry(DownloadAllButton->geometry().right() + 9, 472, 160, 25);
    ArchivesProgressBar->setFormat(QStringLiteral("%v из %m архивов"));
    ArchivesProgressBar->hide();
    BytesProgressBar = new QProgressBar(this);
    const int bytesLeft = ArchivesProgressBar->geometry().right() + 9;
    BytesProgressBar->setGeometry(bytesLeft, 472, std::min(330, width() - 4 - bytesLeft), 25);
    BytesProgressBar->setFormat(QStringLiteral("%v из %m байт"));
    BytesProgressBar->hide();
    allWatchdog_ = new QTimer(this);
    allWatchdog_->setSingleShot(true);
    allWatchdog_->setInterval(30000);
    connect(allWatchdog_, &QTimer::timeout, this, [this] {
        gate_.Withdraw(allCurrent_);
        ArchiveEnded(QStringLiteral("сайт не ответил"));
    });

    setTabOrder(WebBrowser1, Button1);
    setTabOrder(Button1, Button2);
    setTabOrder(Button2, Memo1);
    setTabOrder(Memo1, Button3);
    setTabOrder(Button3, Button4);
    setTabOrder(Button4, DownloadAllButton);

    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    Timer1->start();

    FormCreate();
}

TForm1::~TForm1()
{
    // The page has to go before the profile it uses. The profile cancels
    // its unfinished downloads as it goes, and their handlers still need the
    // window's controls: it goes here, while they exist.
    allRunning_ = false;
    delete WebBrowser1;
    delete profile_;
}

void TForm1::Guarded(const std::function<void()>& step)
{
    try {
        step();
    } catch (const std::exception& e) {
        QMessageBox::critical(this, kProgramTitle, QString::fromLocal8Bit(e.what()));
    }
}

void TForm1::SetLabel1(const QString& text)
{
    Label1->setText(text);
    Label1->adjustSize();
}

void TForm1::SetMemo1Lines(std::vector<std::string> lines)
{
    memoLines_ = std::move(lines);
    ShowMemo();
}

void TForm1::AddMemoNote(const QString& note)
{
    const QByteArray bytes = note.toUtf8();
    memoNotes_.emplace_back(bytes.constData(), static_cast<size_t>(bytes.size()));
    ShowMemo();
}

// The download list's lines, then the notes; only the lines take part in
// the download and marking steps.
void TForm1::ShowMemo()
{
    QStringList shown;
    for (const std::string& line : memoLines_)
        shown << FromUtf8(line);
    for (const std::string& note : memoNotes_)
        shown << FromUtf8(note);
    Memo1->setPlainText(shown.join(QLatin1Char('\n')));
}

void TForm1::FormCreate()
{
    PageCounter = 0;
    settings_ = ClubSettings{kDefaultSiteAddress, kDefaultFooterMarker};
    Guarded([this] { settings_ = LoadClubSettings("."); });
}

void TForm1::Button1Click()
{
    Button1->hide();
    SetLabel1(QStringLiteral("Ждите окончания загрузки списка велопробегов..."));
    WebBrowser1->load(QUrl(FromUtf8(RideListAddress(settings_.siteAddress))));
}

void TForm1::WebBrowser1DocumentComplete(bool)
{
    // Until the catalogue is built every finished page is tried; the page
    // that holds the site's footer is the complete ride list.
    if (PageCounter != 0)
        return;
    QPointer<TForm1> self(this);
    SavePageText(WebBrowser1, {}, [self](const std::vector<std::string>& pageTexts) {
        if (self)
            self->CatalogueFromPages(pageTexts);
    });
}

void TForm1::CatalogueFromPages(const std::vector<std::string>& pageTexts)
{
    Guarded([&] {
        if (PageCounter == 0 && BuildCatalogue(pageTexts, settings_.footerMarker))
            PageCounter = 1;
        if (PageCounter == 1) {
            PageCounter = 2;
            Button2->show();
            SetLabel1(QStringLiteral("Список велопробегов сформирован. Нажмите кнопку для продолжения."));
        }
    });
}

void TForm1::ListMissingTracks()
{
    DownloadList = MissingTrackAddresses(kCatalogueName, settings_.siteAddress);
    SetMemo1Lines(*DownloadList);
}

void TForm1::Button2Click()
{
    Button2->hide();
    Guarded([this] {
        ListMissingTracks();
        if (DownloadList->empty())
            QMessageBox::information(this, kProgramTitle, QStringLiteral("Новых треков нет!"));
        Button3->show();
        DownloadAllButton->setVisible(!DownloadList->empty());
        SetLabel1(kTextDownloading);
    });
}

void TForm1::Button3Click()
{
    if (memoLines_.empty())
        return;
    size_t i = FirstUnmarkedLine(memoLines_);
    if (i < memoLines_.size() && DownloadList && i < DownloadList->size())
        RequestArchive(i);
}

// Navigates to the archive of a download list entry; the browser's download
// of it is then expected under the archive's name.
void TForm1::RequestArchive(size_t entry)
{
    const std::string& address = (*DownloadList)[entry];
    gate_.Expect(ArchiveFileName(address));
    WebBrowser1->load(QUrl(FromUtf8(address)));
}

void TForm1::Timer1Timer()
{
    std::vector<std::string> lines = memoLines_;
    size_t marked = MarkDownloadedLines(lines);
    if (lines != memoLines_)
        SetMemo1Lines(std::move(lines));
    if (marked == memoLines_.size()) {
        Button3->hide();
        DownloadAllButton->hide();
        ArchivesProgressBar->hide();
        BytesProgressBar->hide();
        Button4->show();
        SetLabel1(kTextReadyToUnpack);
    }
}

void TForm1::Button4Click()
{
    Guarded([this] {
        const std::vector<std::string> list = DownloadList.value_or(std::vector<std::string>{});
        // Once only: after a failed script write the archives are gone, and
        // the next click writes the script from the same notes.
        if (!unpackNotes_) {
            unpackNotes_ = UnpackTrackArchives(list);
            for (const std::string& note : *unpackNotes_)
                if (!note.empty())
                    AddMemoNote(FromUtf8(note));
        }
        WriteUnpackScript(list, QFile::encodeName(programDir_).toStdString(), *unpackNotes_);
        const QString folder = QDir::currentPath();
        const QString platform = QGuiApplication::platformName();
        const bool onScreen = platform != QLatin1String("offscreen") && platform != QLatin1String("minimal")
                              && (qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY"));
        const QString terminal = QStandardPaths::findExecutable(QStringLiteral("x-terminal-emulator"));
        bool started = onScreen && !terminal.isEmpty()
                       && QProcess::startDetached(terminal,
                                                  {QStringLiteral("-e"), QStringLiteral("/bin/sh"),
                                                   QString::fromLatin1(kUnpackScriptName)},
                                                  folder);
        if (!started)
            QProcess::startDetached(QStringLiteral("/bin/sh"),
                                    {QStringLiteral("-c"), QStringLiteral("exec /bin/sh ./%1 >unpack.log 2>&1")
                                                               .arg(QString::fromLatin1(kUnpackScriptName))},
                                    folder);
        close();
    });
}

void TForm1::DownloadAllClick()
{
    if (allRunning_ || !DownloadList)
        return;
    allQueue_.clear();
    for (size_t i = 0; i < memoLines_.size() && i < DownloadList->size(); ++i)
        if (!IsMarkedLine(memoLines_[i]))
            allQueue_.push_back(i);
    if (allQueue_.empty())
        return;
    allTotal_ = allQueue_.size();
    allDone_ = 0;
    allRunning_ = true;
    DownloadAllButton->setEnabled(false);
    ArchivesProgressBar->setRange(0, static_cast<int>(allTotal_));
    ArchivesProgressBar->setValue(0);
    ArchivesProgressBar->show();
    BytesProgressBar->setRange(0, 0);
    BytesProgressBar->show();
    DownloadNextArchive();
}

// One archive at a time, through the browser's own download of the address,
// so every archive passes the same gate and handler as one fetched by
// Button3.
void TForm1::DownloadNextArchive()
{
    if (allQueue_.empty()) {
        allRunning_ = false;
        allCurrent_.clear();
        DownloadAllButton->setEnabled(true);
        Timer1Timer();
        return;
    }
    const size_t entry = allQueue_.front();
    allQueue_.erase(allQueue_.begin());
    const std::string& address = (*DownloadList)[entry];
    allCurrent_ = ArchiveFileName(address);
    BytesProgressBar->setRange(0, 0);
    BytesProgressBar->setValue(0);
    gate_.Expect(allCurrent_);
    allWatchdog_->start();
    WebBrowser1->page()->download(QUrl(FromUtf8(address)));
}

// The current archive of "Скачать все" is on disk (failure empty) or will
// not come; the next one follows either way.
void TForm1::ArchiveEnded(const QString& failure)
{
    if (!allRunning_)
        return;
    allWatchdog_->stop();
    if (!failure.isEmpty())
        AddMemoNote(QStringLiteral("Не удалось скачать %1: %2").arg(FromUtf8(allCurrent_), failure));
    ++allDone_;
    ArchivesProgressBar->setValue(static_cast<int>(allDone_));
    allCurrent_.clear();
    // Leaves the browser's handler before the next request starts.
    QTimer::singleShot(0, this, &TForm1::DownloadNextArchive);
}

void TForm1::DownloadRequested(QWebEngineDownloadRequest* download)
{
    const QString name = download->suggestedFileName();
    const QByteArray nameBytes = name.toUtf8();
    const std::string_view nameText(nameBytes.constData(), static_cast<size_t>(nameBytes.size()));
    const bool current = allRunning_ && nameText == allCurrent_;
    if (!IsPlainFileName(nameText) || !gate_.Admit(nameText)) {
        download->cancel();
        AddMemoNote(IsPlainFileName(nameText)
                        ? QStringLiteral("Загрузка %1 отклонена: этот файл не запрашивался").arg(name)
                        : QStringLiteral("Загрузка отклонена: недопустимое имя файла %1").arg(name));
        // The archive asked for came under another name: it will not come.
        const QByteArray asked = QFileInfo(download->url().path()).fileName().toUtf8();
        if (allRunning_ && !current && asked.toStdString() == allCurrent_) {
            gate_.Withdraw(allCurrent_);
            ArchiveEnded(QStringLiteral("сайт предложил другое имя файла"));
        }
        return;
    }
    QDir().mkpath(QStringLiteral("tracks"));
    download->setDownloadDirectory(QDir::current().absoluteFilePath(QStringLiteral("tracks")));
    download->setDownloadFileName(name);

    if (Label1->text() != downloadLabel_)
        labelBeforeDownload_ = Label1->text();
    QPointer<QWebEngineDownloadRequest> request(download);
    auto showProgress = [this, request, name, current] {
        if (!request)
            return;
        QString text;
        if (request->state() == QWebEngineDownloadRequest::DownloadInterrupted
            || request->state() == QWebEngineDownloadRequest::DownloadCancelled)
            text = QStringLiteral("Загрузка %1 прервана: %2").arg(name, request->interruptReasonString());
        else if (request->totalBytes() > 0)
            text = QStringLiteral("Загрузка %1: %2 из %3 байт").arg(name).arg(request->receivedBytes()).arg(request->totalBytes());
        else
            text = QStringLiteral("Загрузка %1: %2 байт").arg(name).arg(request->receivedBytes());
        if (current && allRunning_ && name.toUtf8().toStdString() == allCurrent_) {
            // Without a size from the site the bar just shows activity.
            const qint64 total = request->totalBytes();
            const qint64 received = total > 0 ? std::min(request->receivedBytes(), total) : 0;
            BytesProgressBar->setRange(0, static_cast<int>(std::clamp<qint64>(total, 0, INT_MAX)));
            BytesProgressBar->setValue(static_cast<int>(std::min<qint64>(received, INT_MAX)));
        }
        if (request->state() == QWebEngineDownloadRequest::DownloadCompleted) {
            // Back to the step's own text, unless a later step has set one.
            if (Label1->text() == downloadLabel_)
                SetLabel1(labelBeforeDownload_);
            return;
        }
        downloadLabel_ = text;
        SetLabel1(text);
    };
    connect(download, &QWebEngineDownloadRequest::receivedBytesChanged, this, showProgress);
    connect(download, &QWebEngineDownloadRequest::stateChanged, this, showProgress);
    if (current) {
        allWatchdog_->stop();
        // Completed, cancelled or interrupted: reported once, whichever
        // signal shows it first.
        auto ended = [this, request, done = std::make_shared<bool>(false)] {
            if (!request || *done)
                return;
            const auto state = request->state();
            if (state == QWebEngineDownloadRequest::DownloadRequested
                || state == QWebEngineDownloadRequest::DownloadInProgress)
                return;
            *done = true;
            ArchiveEnded(state == QWebEngineDownloadRequest::DownloadCompleted ? QString()
                                                                               : request->interruptReasonString());
        };
        connect(download, &QWebEngineDownloadRequest::stateChanged, this, ended);
        connect(download, &QWebEngineDownloadRequest::isFinishedChanged, this, ended);
        QTimer::singleShot(0, this, ended);
    }
    download->accept();
    showProgress();
}
