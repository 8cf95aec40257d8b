#include "ridemap/gui/filter_window.h"

#include "ridemap/gui/Unit1.h"

#include "common/codepage.h"
#include "common/ridecode.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QValueAxis>
#include <QVBoxLayout>

namespace {

constexpr char kTitle[] = "Фильтр маршрутов";
constexpr char kSettingsKey[] = "filter/options";
constexpr std::array<const char*, 6> kKindCaptions = {
    "однодневный велопробег", "ночной велопробег",     "поход до 4 дней",
    "поход от 5 до 20 дней",  "поход более 20 дней",   "бревет"};

bool remembering = true;

QString Utf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
QString FromCp1251(const std::string& text) { return Utf8(Cp1251ToUtf8(text)); }
std::string ToCp1251(const QString& text) { return Utf8ToCp1251(text.toUtf8().toStdString()); }

QString ShownText(const TForm1& form)
{
    return QString::fromUtf8("Показано маршрутов: %1 из %2").arg(form.ShownRouteCount()).arg(form.Routes().size());
}

// A cell that sorts by its number.
QTableWidgetItem* NumberItem(long value)
{
    auto* item = new QTableWidgetItem;
    item->setData(Qt::DisplayRole, static_cast<qlonglong>(value));
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

QTableWidgetItem* TextItem(const QString& text, const QVariant& key = {})
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    if (key.isValid())
        item->setData(Qt::UserRole, key);
    return item;
}

QTableWidget* MakeTable(const QStringList& headers, QWidget* parent)
{
    auto* table = new QTableWidget(0, static_cast<int>(headers.size()), parent);
    table->setHorizontalHeaderLabels(headers);
    table->verticalHeader()->setVisible(false);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->horizontalHeader()->setStretchLastSection(true);
    return table;
}

}  // namespace

void SetFilterRemembering(bool on) { remembering = on; }
bool FilterRemembering() { return remembering; }

RideFilter RememberedFilter()
{
    RideFilter filter;
    if (!remembering)
        return filter;
    QSettings settings(QStringLiteral("ridesuite"), QStringLiteral("ridemap"));
    // A setting that no longer reads is left out, not fatal.
    for (const QString& option : settings.value(QString::fromUtf8(kSettingsKey)).toStringList())
        ApplyFilterOption(filter, option.toUtf8().toStdString());
    return filter;
}

void RememberFilter(const RideFilter& filter)
{
    if (!remembering)
        return;
    QSettings settings(QStringLiteral("ridesuite"), QStringLiteral("ridemap"));
    QStringList options;
    for (const std::string& option : FilterOptions(filter))
        options << Utf8(option);
    if (options.isEmpty())
        settings.remove(QString::fromUtf8(kSettingsKey));
    else
        settings.setValue(QString::fromUtf8(kSettingsKey), options);
}

FilterWindow::FilterWindow(TForm1& form, QWidget* parent)
    : QWidget(parent, Qt::Window), form_(form), facts_(std::make_shared<CatalogueFacts>(form.Catalogue()))
{
    setWindowTitle(QString::fromUtf8(kTitle));
    resize(980, 660);

    Tabs = new QTabWidget(this);
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(Tabs);

    // Criteria.
    auto* criteria = new QWidget;
    auto* form1 = new QFormLayout;
    YearFrom = new QComboBox;
    YearTo = new QComboBox;
    FillYearCombo(YearFrom, 0);
    FillYearCombo(YearTo, 0);
    auto* years = new QHBoxLayout;
    years->addWidget(new QLabel(QString::fromUtf8("с")));
    years->addWidget(YearFrom);
    years->addWidget(new QLabel(QString::fromUtf8("по")));
    years->addWidget(YearTo);
    years->addStretch();
    form1->addRow(QString::fromUtf8("Годы:"), years);

    auto* kinds = new QVBoxLayout;
    for (size_t i = 0; i < Kinds.size(); ++i) {
        Kinds[i] = new QCheckBox(QString::fromUtf8(kKindCaptions[i]));
        kinds->addWidget(Kinds[i]);
    }
    form1->addRow(QString::fromUtf8("Виды (ни одного — все):"), kinds);

    auto makeKm = [] {
        auto* box = new QSpinBox;
        box->setRange(-1, 65535);
        box->setSpecialValueText(QString::fromUtf8("любая"));
        box->setValue(-1);
        box->setMinimumWidth(90);
        return box;
    };
    KmFrom = makeKm();
    KmTo = makeKm();
    auto* km = new QHBoxLayout;
    km->addWidget(new QLabel(QString::fromUtf8("от")));
    km->addWidget(KmFrom);
    km->addWidget(new QLabel(QString::fromUtf8("до")));
    km->addWidget(KmTo);
    km->addStretch();
    form1->addRow(QString::fromUtf8("Длина, км:"), km);

    Rider = new QLineEdit;
    Rider->setPlaceholderText(QString::fromUtf8("часть имени, например Павлов"));
    form1->addRow(QString::fromUtf8("Участник:"), Rider);
    Name = new QLineEdit;
    Name->setPlaceholderText(QString::fromUtf8("часть названия, например кольцо"));
    form1->addRow(QString::fromUtf8("В названии:"), Name);
    Density = new QCheckBox(QString::fromUtf8("Плотность"));
    Density->setToolTip(QString::fromUtf8("Цвет точки карты — число маршрутов через неё"));
    form1->addRow(QString::fromUtf8("Вид карты:"), Density);

    Shown = new QLabel;
    ResetButton = new QPushButton(QString::fromUtf8("Сбросить"));
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(Shown, 1);
    bottom->addWidget(ResetButton);
    auto* criteriaLayout = new QVBoxLayout(criteria);
    criteriaLayout->addLayout(form1);
    criteriaLayout->addStretch();
    criteriaLayout->addLayout(bottom);
    Tabs->addTab(criteria, QString::fromUtf8("Условия"));

    // Statistics.
    auto* stats = new QWidget;
    Totals = new QLabel;
    YearTable = MakeTable({QString::fromUtf8("Год"), QString::fromUtf8("Поездок"), QString::fromUtf8("Всего, км"),
                           QString::fromUtf8("Самая длинная, км"), QString::fromUtf8("Маршрут")},
                          stats);
    RiderTable = MakeTable({QString::fromUtf8("Участник"), QString::fromUtf8("Поездок"), QString::fromUtf8("Всего, км")},
                           stats);
    auto* chart = new QChart;
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->legend()->hide();
    chart->setTitle(QString::fromUtf8("Километры по годам"));
    Chart = new QChartView(chart, stats);
    Chart->setRenderHint(QPainter::Antialiasing);
    Chart->setMinimumHeight(220);
    YearTable->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
    RiderTable->horizontalHeader()->setSortIndicator(1, Qt::DescendingOrder);
    auto* tables = new QSplitter(Qt::Horizontal);
    tables->addWidget(YearTable);
    tables->addWidget(RiderTable);
    tables->setSizes({540, 420});
    auto* statsLayout = new QVBoxLayout(stats);
    statsLayout->addWidget(Totals);
    statsLayout->addWidget(tables, 3);
    statsLayout->addWidget(Chart, 2);
    auto* hint = new QLabel(QString::fromUtf8("Двойной щелчок по году или участнику задаёт фильтр по нему."));
    statsLayout->addWidget(hint);
    Tabs->addTab(stats, QString::fromUtf8("Статистика"));

    auto changed = [this] { ReadCriteria(); };
    connect(YearFrom, &QComboBox::currentIndexChanged, this, changed);
    connect(YearTo, &QComboBox::currentIndexChanged, this, changed);
    for (QCheckBox* box : Kinds)
        connect(box, &QCheckBox::toggled, this, changed);
    connect(KmFrom, &QSpinBox::valueChanged, this, changed);
    connect(KmTo, &QSpinBox::valueChanged, this, changed);
    connect(Rider, &QLineEdit::textChanged, this, changed);
    connect(Name, &QLineEdit::textChanged, this, changed);
    connect(ResetButton, &QPushButton::clicked, this, &FilterWindow::Reset);
    connect(Density, &QCheckBox::toggled, this, [this](bool on) { form_.SetDensityView(on); });
    connect(YearTable, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { YearDoubleClicked(row); });
    connect(RiderTable, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { RiderDoubleClicked(row); });
    connect(Tabs, &QTabWidget::currentChanged, this, [this] {
        if (Tabs->currentIndex() == 1)
            RefreshStatistics();
    });
    connect(&form_, &TForm1::RouteViewChanged, this, [this] {
        statisticsDirty_ = true;
        ShowCounts();
        if (isVisible() && Tabs->currentIndex() == 1)
            RefreshStatistics();
    });
    ShowCounts();
}

// "любой" and the catalogue's years, and the year asked for if it lies
// outside them.
void FilterWindow::FillYearCombo(QComboBox* combo, int year)
{
    const QSignalBlocker block(combo);
    combo->clear();
    combo->addItem(QString::fromUtf8("любой"), 0);
    int first = facts_->FirstYear();
    int last = facts_->LastYear();
    if (year > 0) {
        first = first == 0 ? year : std::min(first, year);
        last = std::max(last, year);
    }
    if (first > 0)
        for (int y = first; y <= last; ++y)
            combo->addItem(QString::number(y), y);
    combo->setCurrentIndex(std::max(0, combo->findData(year)));
}

void FilterWindow::ReadCriteria()
{
    if (showingCriteria_)
        return;
    RideFilter filter;
    filter.yearFrom = YearFrom->currentData().toInt();
    filter.yearTo = YearTo->currentData().toInt();
    for (size_t i = 0; i < Kinds.size(); ++i)
        if (Kinds[i]->isChecked())
            filter.kinds |= static_cast<uint8_t>(1u << i);
    filter.kmFrom = KmFrom->value();
    filter.kmTo = KmTo->value();
    filter.rider = ToCp1251(Rider->text().trimmed());
    filter.name = ToCp1251(Name->text().trimmed());
    SetFilter(filter);
}

void FilterWindow::ShowCriteria()
{
    showingCriteria_ = true;
    FillYearCombo(YearFrom, filter_.yearFrom);
    FillYearCombo(YearTo, filter_.yearTo);
    for (size_t i = 0; i < Kinds.size(); ++i)
        Kinds[i]->setChecked(filter_.kinds & (1u << i));
    KmFrom->setValue(filter_.kmFrom);
    KmTo->setValue(filter_.kmTo);
    // A text being typed keeps its blanks and its cursor.
    if (ToCp1251(Rider->text().trimmed()) != filter_.rider)
        Rider->setText(FromCp1251(filter_.rider));
    if (ToCp1251(Name->text().trimmed()) != filter_.name)
        Name->setText(FromCp1251(filter_.name));
    showingCriteria_ = false;
}

void FilterWindow::SetFilter(const RideFilter& filter, bool remember)
{
    filter_ = filter;
    if (filter_.IsSet()) {
        std::shared_ptr<const CatalogueFacts> facts = facts_;
        RideFilter copy = filter_;
        copy.rider = FoldCp1251(copy.rider);
        copy.name = FoldCp1251(copy.name);
        form_.SetRouteFilter([facts, copy](const RouteEntry& route) {
            return facts->Matches(copy, route.code, route.length);
        });
    } else {
        form_.ClearRouteFilter();
    }
    if (remember)
        RememberFilter(filter_);
    ShowCriteria();
    statisticsDirty_ = true;
    ShowCounts();
    if (isVisible() && Tabs->currentIndex() == 1)
        RefreshStatistics();
}

// The default view has no density either.
void FilterWindow::Reset()
{
    Density->setChecked(false);
    SetFilter(RideFilter{});
}

void FilterWindow::ShowCounts()
{
    const QString shown = ShownText(form_);
    if (filter_.IsSet()) {
        Shown->setText(shown);
        setWindowTitle(QString::fromUtf8(kTitle) + QString::fromUtf8(" — ") + shown);
    } else {
        Shown->setText(QString::fromUtf8("Фильтр не задан: показаны все маршруты (%1)").arg(form_.Routes().size()));
        setWindowTitle(QString::fromUtf8(kTitle));
    }
}

const RideStatistics& FilterWindow::Statistics()
{
    if (statisticsDirty_) {
        statistics_ = ComputeStatistics(form_.Routes(), *facts_, filter_);
        statisticsDirty_ = false;
    }
    return statistics_;
}

void FilterWindow::RefreshStatistics()
{
    if (!statisticsDirty_ && YearTable->rowCount() > 0)
        return;
    const RideStatistics& stats = Statistics();
    Totals->setText(QString::fromUtf8("Поездок: %1, всего км: %2, участников: %3")
                        .arg(stats.rides)
                        .arg(stats.km)
                        .arg(stats.riders.size()));

    YearTable->setSortingEnabled(false);
    YearTable->setRowCount(static_cast<int>(stats.years.size()));
    for (int row = 0; row < static_cast<int>(stats.years.size()); ++row) {
        const YearFigures& y = stats.years[static_cast<size_t>(row)];
        // The undated rides sort after every year.
        auto* year = y.year > 0 ? NumberItem(y.year) : TextItem(QString::fromUtf8("без даты"));
        year->setData(Qt::UserRole, y.year);
        YearTable->setItem(row, 0, year);
        YearTable->setItem(row, 1, NumberItem(y.rides));
        YearTable->setItem(row, 2, NumberItem(y.km));
        YearTable->setItem(row, 3, NumberItem(y.longestKm));
        YearTable->setItem(row, 4, TextItem(Utf8(RideCodeText(y.longestCode))));
    }
    YearTable->setSortingEnabled(true);
    YearTable->resizeColumnsToContents();

    RiderTable->setSortingEnabled(false);
    RiderTable->setRowCount(static_cast<int>(stats.riders.size()));
    for (int row = 0; row < static_cast<int>(stats.riders.size()); ++row) {
        const RiderFigures& r = stats.riders[static_cast<size_t>(row)];
        RiderTable->setItem(row, 0, TextItem(FromCp1251(r.name)));
        RiderTable->setItem(row, 1, NumberItem(r.rides));
        RiderTable->setItem(row, 2, NumberItem(r.km));
    }
    RiderTable->setSortingEnabled(true);
    RiderTable->resizeColumnToContents(0);

    QChart* chart = Chart->chart();
    chart->removeAllSeries();
    for (QAbstractAxis* axis : chart->axes())
        chart->removeAxis(axis);
    auto* set = new QBarSet(QString::fromUtf8("км"));
    set->setLabelColor(Qt::black);
    QStringList years;
    long most = 0;
    for (const YearFigures& y : stats.years) {
        if (y.year == 0)
            continue;
        *set << static_cast<qreal>(y.km);
        years << QString::number(y.year);
        most = std::max(most, y.km);
    }
    auto* series = new QBarSeries;
    series->append(set);
    series->setLabelsVisible(true);
    series->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
    chart->addSeries(series);
    auto* xAxis = new QBarCategoryAxis;
    xAxis->append(years);
    chart->addAxis(xAxis, Qt::AlignBottom);
    series->attachAxis(xAxis);
    auto* yAxis = new QValueAxis;
    yAxis->setRange(0, most > 0 ? static_cast<qreal>(most) * 1.15 : 1.0);
    yAxis->applyNiceNumbers();
    yAxis->setLabelFormat(QStringLiteral("%d"));
    chart->addAxis(yAxis, Qt::AlignLeft);
    series->attachAxis(yAxis);
}

void FilterWindow::YearDoubleClicked(int row)
{
    const QTableWidgetItem* item = YearTable->item(row, 0);
    const int year = item ? item->data(Qt::UserRole).toInt() : 0;
    if (year <= 0)
        return;
    RideFilter filter = filter_;
    filter.yearFrom = filter.yearTo = year;
    SetFilter(filter);
}

void FilterWindow::RiderDoubleClicked(int row)
{
    const QTableWidgetItem* item = RiderTable->item(row, 0);
    if (!item)
        return;
    RideFilter filter = filter_;
    filter.rider = ToCp1251(item->text());
    SetFilter(filter);
}

void FilterWindow::ShowStatisticsTab()
{
    Tabs->setCurrentIndex(1);
    RefreshStatistics();
}

void FilterWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    {
        const QSignalBlocker block(Density);
        Density->setChecked(form_.DensityView());
    }
    ShowCounts();
    if (Tabs->currentIndex() == 1)
        RefreshStatistics();
}
