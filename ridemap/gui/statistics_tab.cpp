// The filter window's "Статистика" tab: the totals, the tables per year and
// per participant (sortable, a double click sets the filter to the row) and
// the chart of kilometres per year, for the rides the filter shows.
#include "ridemap/gui/filter_window.h"

#include "ridemap/gui/qt_text.h"
#include "ridemap/gui/route_view.h"

#include "common/ridecode.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QValueAxis>
#include <QVBoxLayout>

#include <initializer_list>

namespace {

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

// A table that asks for the width of all its columns, so that the window
// that fits its content shows them without scrolling sideways.
class ColumnsTable : public QTableWidget {
public:
    using QTableWidget::QTableWidget;

    QSize sizeHint() const override
    {
        const QHeaderView* header = horizontalHeader();
        int width = 2 * frameWidth() + verticalScrollBar()->sizeHint().width();
        // The stretched last column would ask for what it is given.
        for (int column = 0; column < columnCount(); ++column)
            width += column + 1 < columnCount() ? columnWidth(column) : header->sectionSizeHint(column);
        const QSize hint = QTableWidget::sizeHint();
        return {std::max(hint.width(), width), hint.height()};
    }
};

// A splitter whose size hint counts its handles as well.
class FittingSplitter : public QSplitter {
public:
    using QSplitter::QSplitter;

    QSize sizeHint() const override
    {
        QSize hint = QSplitter::sizeHint();
        const int handles = (count() - 1) * handleWidth();
        if (orientation() == Qt::Horizontal)
            hint.rwidth() += handles;
        else
            hint.rheight() += handles;
        return hint;
    }
};

// A column's heading and the widest text it is expected to hold.
struct Column {
    const char* heading;
    const char* widest;
};

// The columns are as wide as their headings and widest texts, measured as
// the table measures a row, so that the window fits them before the
// statistics are counted (which waits until they are looked at).
QTableWidget* MakeTable(std::initializer_list<Column> columns, QWidget* parent)
{
    auto* table = new ColumnsTable(1, static_cast<int>(columns.size()), parent);
    QStringList headings;
    int column = 0;
    for (const Column& c : columns) {
        headings << QString::fromUtf8(c.heading);
        table->setItem(0, column++, new QTableWidgetItem(QString::fromUtf8(c.widest)));
    }
    table->setHorizontalHeaderLabels(headings);
    table->verticalHeader()->setVisible(false);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Room for the sort arrow that the headings show once filled.
    table->horizontalHeader()->setSortIndicatorShown(true);
    table->resizeColumnsToContents();
    table->setRowCount(0);
    // Stretched after measuring: a stretched column is no narrower than it was.
    table->horizontalHeader()->setStretchLastSection(true);
    return table;
}

}  // namespace

QWidget* FilterWindow::MakeStatisticsTab()
{
    auto* stats = new QWidget;
    Totals = new QLabel;
    YearTable = MakeTable({{"Год", "без даты"},
                           {"Поездок", "0000"},
                           {"Всего, км", "000000"},
                           {"Самая длинная, км", "00000"},
                           {"Маршрут", "v0000"}},
                          stats);
    RiderTable = MakeTable({{"Участник", "Константин Александров"}, {"Поездок", "0000"}, {"Всего, км", "000000"}}, stats);
    auto* chart = new QChart;
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->legend()->hide();
    chart->setTitle(QString::fromUtf8("Километры по годам"));
    Chart = new QChartView(chart, stats);
    Chart->setRenderHint(QPainter::Antialiasing);
    Chart->setMinimumHeight(220);
    YearTable->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
    RiderTable->horizontalHeader()->setSortIndicator(1, Qt::DescendingOrder);
    auto* tables = new FittingSplitter(Qt::Horizontal);
    tables->addWidget(YearTable);
    tables->addWidget(RiderTable);
    auto* statsLayout = new QVBoxLayout(stats);
    statsLayout->addWidget(Totals);
    statsLayout->addWidget(tables, 3);
    statsLayout->addWidget(Chart, 2);
    auto* hint = new QLabel(QString::fromUtf8("Двойной щелчок по году или участнику задаёт фильтр по нему."));
    statsLayout->addWidget(hint);
    return stats;
}

const RideStatistics& FilterWindow::Statistics() { return view_.Statistics(); }

void FilterWindow::RefreshStatistics()
{
    if (!tablesDirty_ && YearTable->rowCount() > 0)
        return;
    tablesDirty_ = false;
    const RideStatistics& stats = Statistics();
    Totals->setText(QString::fromUtf8("Поездок: %1, всего км: %2, участников: %3")
                        .arg(stats.rides)
                        .arg(stats.km)
                        .arg(stats.riders.size()));
    FillTables(stats);
    FillChart(stats);
}

void FilterWindow::FillTables(const RideStatistics& stats)
{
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
    RiderTable->resizeColumnsToContents();
    YearTable->updateGeometry();
    RiderTable->updateGeometry();
}

void FilterWindow::FillChart(const RideStatistics& stats)
{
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
    RideFilter filter = view_.Filter();
    filter.yearFrom = filter.yearTo = year;
    SetFilter(filter);
}

void FilterWindow::RiderDoubleClicked(int row)
{
    const QTableWidgetItem* item = RiderTable->item(row, 0);
    if (!item)
        return;
    // Exactly the rides that the row counts, not every line the name is a part of.
    RideFilter filter = view_.Filter();
    filter.rider = item->text().toStdString();
    filter.riderExact = true;
    SetFilter(filter);
}

void FilterWindow::ShowStatisticsTab()
{
    Tabs->setCurrentIndex(1);
    RefreshStatistics();
}
