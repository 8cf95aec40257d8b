#include "ridemap/gui/filter_window.h"

#include "ridemap/gui/filter_settings.h"
#include "ridemap/gui/qt_text.h"
#include "ridemap/gui/route_view.h"
#include "ridemap/gui/window_placement.h"

#include "common/ridecode.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMoveEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QScreen>
#include <QShowEvent>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QValueAxis>
#include <QVBoxLayout>
#include <QWindow>

#include <initializer_list>

namespace {

constexpr char kTitle[] = "Фильтр маршрутов";
constexpr char kPlaceKey[] = "filter";
constexpr int kMoveSettleMs = 500;

QString ShownText(const RouteView& view)
{
    return QString::fromUtf8("Показано маршрутов: %1 из %2").arg(view.ShownCount()).arg(view.RouteCount());
}

}  // namespace

FilterWindow::FilterWindow(RouteView& view, QWidget* parent) : QWidget(parent, Qt::Window), view_(view)
{
    setWindowTitle(QString::fromUtf8(kTitle));
    placeMoved_.setSingleShot(true);
    placeMoved_.setInterval(kMoveSettleMs);
    connect(&placeMoved_, &QTimer::timeout, this, &FilterWindow::RememberPlace);

    Tabs = new QTabWidget(this);
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(Tabs);
    Tabs->addTab(MakeCriteriaTab(), QString::fromUtf8("Условия"));
    Tabs->addTab(MakeStatisticsTab(), QString::fromUtf8("Статистика"));

    connect(ResetButton, &QPushButton::clicked, this, &FilterWindow::Reset);
    connect(Density, &QCheckBox::toggled, this, [this](bool on) { view_.SetDensity(on); });
    connect(YearTable, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { YearDoubleClicked(row); });
    connect(RiderTable, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { RiderDoubleClicked(row); });
    connect(Tabs, &QTabWidget::currentChanged, this, [this] {
        if (Tabs->currentIndex() == 1)
            RefreshStatistics();
    });
    connect(&view_, &RouteView::ShownChanged, this, &FilterWindow::ViewChanged);
    connect(&view_, &RouteView::DensityChanged, this, [this] {
        const QSignalBlocker block(Density);
        Density->setChecked(view_.Density());
    });
    ShowCriteria();
    ShowCounts();
}

QWidget* FilterWindow::MakeCriteriaTab()
{
    auto* criteria = new QWidget;
    auto* rows = new QFormLayout;
    for (const FilterCriterion& criterion : FilterCriteria())
        AddCriterionRow(rows, criterion);
    Density = new QCheckBox(QString::fromUtf8("Плотность"));
    Density->setToolTip(QString::fromUtf8("Цвет точки карты — число маршрутов через неё"));
    rows->addRow(QString::fromUtf8("Вид карты:"), Density);

    Shown = new QLabel;
    ResetButton = new QPushButton(QString::fromUtf8("Сбросить"));
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(Shown, 1);
    // The shown rides to a GPX, KML or GeoPackage file: the main window asks.
    ExportButton = new QPushButton(QString::fromUtf8("Экспорт…"));
    ExportButton->setToolTip(QString::fromUtf8("Записать показанные маршруты в файл GPX, KML или GeoPackage"));
    connect(ExportButton, &QPushButton::clicked, this, &FilterWindow::exportRequested);
    bottom->addWidget(ExportButton);
    bottom->addWidget(ResetButton);
    auto* criteriaLayout = new QVBoxLayout(criteria);
    criteriaLayout->addLayout(rows);
    criteriaLayout->addStretch();
    criteriaLayout->addLayout(bottom);
    return criteria;
}

void FilterWindow::AddCriterionRow(QFormLayout* form, const FilterCriterion& criterion)
{
    CriterionRow row{&criterion};
    const auto changed = [this] { ReadCriteria(); };
    // A range: "from" and "to" on one line.
    const auto addRange = [&](QWidget* from, QWidget* to) {
        auto* line = new QHBoxLayout;
        line->addWidget(new QLabel(QString::fromUtf8(criterion.fromWord)));
        line->addWidget(from);
        line->addWidget(new QLabel(QString::fromUtf8(criterion.toWord)));
        line->addWidget(to);
        line->addStretch();
        form->addRow(QString::fromUtf8(criterion.caption), line);
    };
    switch (criterion.kind) {
    case CriterionKind::Years:
        row.fromYear = new QComboBox;
        row.toYear = new QComboBox;
        FillYearCombo(row.fromYear, 0);
        FillYearCombo(row.toYear, 0);
        addRange(row.fromYear, row.toYear);
        for (QComboBox* combo : {row.fromYear, row.toYear})
            connect(combo, &QComboBox::currentIndexChanged, this, changed);
        YearFrom = row.fromYear;
        YearTo = row.toYear;
        break;
    case CriterionKind::Number:
        for (QSpinBox** box : {&row.from, &row.to}) {
            *box = new QSpinBox;
            (*box)->setRange(criterion.open, criterion.max);
            (*box)->setSpecialValueText(QString::fromUtf8("любая"));
            (*box)->setValue(criterion.open);
            (*box)->setMinimumWidth(90);
            connect(*box, &QSpinBox::valueChanged, this, changed);
        }
        addRange(row.from, row.to);
        KmFrom = row.from;
        KmTo = row.to;
        break;
    case CriterionKind::Kinds: {
        auto* kinds = new QVBoxLayout;
        for (size_t i = 0; i < Kinds.size(); ++i) {
            Kinds[i] = new QCheckBox(QString::fromUtf8(RideKindCaption(kRideKinds[i])));
            kinds->addWidget(Kinds[i]);
            connect(Kinds[i], &QCheckBox::toggled, this, changed);
        }
        form->addRow(QString::fromUtf8(criterion.caption), kinds);
        break;
    }
    case CriterionKind::Text:
        row.text = new QLineEdit;
        row.text->setPlaceholderText(QString::fromUtf8(criterion.placeholder));
        form->addRow(QString::fromUtf8(criterion.caption), row.text);
        connect(row.text, &QLineEdit::textChanged, this, changed);
        (criterion.text == &RideFilter::rider ? Rider : Name) = row.text;
        break;
    }
    rows_.push_back(row);
}

// "любой" and the catalogue's years, and the year asked for if it lies
// outside them.
void FilterWindow::FillYearCombo(QComboBox* combo, int year)
{
    const QSignalBlocker block(combo);
    combo->clear();
    combo->addItem(QString::fromUtf8("любой"), 0);
    int first = Facts().FirstYear();
    int last = Facts().LastYear();
    if (year > 0) {
        first = first == 0 ? year : std::min(first, year);
        last = std::max(last, year);
    }
    if (first > 0)
        for (int y = first; y <= last; ++y)
            combo->addItem(QString::number(y), y);
    combo->setCurrentIndex(std::max(0, combo->findData(year)));
}

const RideFilter& FilterWindow::Filter() const { return view_.Filter(); }

const CatalogueFacts& FilterWindow::Facts() const { return view_.Facts(); }

void FilterWindow::ReadCriteria()
{
    if (showingCriteria_)
        return;
    RideFilter filter;
    for (const CriterionRow& row : rows_) {
        const FilterCriterion& c = *row.criterion;
        switch (c.kind) {
        case CriterionKind::Years:
            filter.*c.from = row.fromYear->currentData().toInt();
            filter.*c.to = row.toYear->currentData().toInt();
            break;
        case CriterionKind::Number:
            filter.*c.from = row.from->value();
            filter.*c.to = row.to->value();
            break;
        case CriterionKind::Kinds:
            for (size_t i = 0; i < Kinds.size(); ++i)
                if (Kinds[i]->isChecked())
                    filter.kinds |= static_cast<uint8_t>(1u << i);
            break;
        case CriterionKind::Text:
            SetTextCriterion(c, filter, row.text->text().trimmed().toStdString());
            break;
        }
    }
    SetFilter(filter);
}

void FilterWindow::ShowCriteria()
{
    showingCriteria_ = true;
    const RideFilter& filter = view_.Filter();
    shownFilter_ = filter;
    for (const CriterionRow& row : rows_) {
        const FilterCriterion& c = *row.criterion;
        switch (c.kind) {
        case CriterionKind::Years:
            FillYearCombo(row.fromYear, filter.*c.from);
            FillYearCombo(row.toYear, filter.*c.to);
            break;
        case CriterionKind::Number:
            row.from->setValue(filter.*c.from);
            row.to->setValue(filter.*c.to);
            break;
        case CriterionKind::Kinds:
            for (size_t i = 0; i < Kinds.size(); ++i)
                Kinds[i]->setChecked(filter.kinds & (1u << i));
            break;
        case CriterionKind::Text: {
            // A text being typed keeps its blanks and its cursor.
            RideFilter typed;
            SetTextCriterion(c, typed, row.text->text().trimmed().toStdString());
            if (typed.*c.text != filter.*c.text || (c.exact && typed.*c.exact != filter.*c.exact))
                row.text->setText(Utf8(TextCriterionValue(c, filter)));
            break;
        }
        }
    }
    showingCriteria_ = false;
}

void FilterWindow::SetFilter(const RideFilter& filter, bool remember)
{
    view_.SetFilter(filter);
    if (remember)
        RememberFilter(filter);
}

// The default view has no density either.
void FilterWindow::Reset()
{
    Density->setChecked(false);
    SetFilter(RideFilter{});
}

void FilterWindow::ViewChanged()
{
    // The rows already show a filter set through them.
    if (view_.Filter() != shownFilter_)
        ShowCriteria();
    tablesDirty_ = true;
    ShowCounts();
    if (isVisible() && Tabs->currentIndex() == 1)
        RefreshStatistics();
}

void FilterWindow::ShowCounts()
{
    const QString shown = ShownText(view_);
    if (view_.Active()) {
        Shown->setText(shown);
        setWindowTitle(QString::fromUtf8(kTitle) + QString::fromUtf8(" — ") + shown);
    } else {
        Shown->setText(QString::fromUtf8("Фильтр не задан: показаны все маршруты (%1)").arg(view_.RouteCount()));
        setWindowTitle(QString::fromUtf8(kTitle));
    }
}

FilterWindow::~FilterWindow()
{
    if (placeMoved_.isActive())
        RememberPlace();
}

QSize FilterWindow::ContentSize() const
{
    const QMargins frame = windowHandle() != nullptr ? windowHandle()->frameMargins() : QMargins();
    return sizeHint().expandedTo(minimumSizeHint()).grownBy(frame);
}

// Against the screen of the remembered place if one holds it, so that a
// window left on another screen opens there again; else the main window's.
void FilterWindow::PlaceOnScreen()
{
    const std::optional<QRect> remembered = RememberedWindowPlace(kPlaceKey);
    const QWidget* main = parentWidget();
    QScreen* screen = main != nullptr ? main->screen() : this->screen();
    if (remembered)
        if (QScreen* there = QGuiApplication::screenAt(remembered->center()))
            screen = there;
    if (screen == nullptr)
        return;
    const QMargins frame = windowHandle() != nullptr ? windowHandle()->frameMargins() : QMargins();
    const QRect available = screen->availableGeometry();
    const QRect mainFrame = main != nullptr ? main->frameGeometry() : QRect(available.topLeft(), QSize());
    const QRect place = FilterWindowPlace(mainFrame, ContentSize(), available,
                                          remembered ? std::optional<QPoint>(remembered->topLeft()) : std::nullopt);
    setGeometry(place.marginsRemoved(frame));
}

void FilterWindow::RememberPlace()
{
    placeMoved_.stop();
    RememberWindowPlace(kPlaceKey, frameGeometry());
}

void FilterWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        RememberPlace();
}

void FilterWindow::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    if (isVisible())
        placeMoved_.start();
}

void FilterWindow::showEvent(QShowEvent* event)
{
    // Not when it comes back from being minimised: it is where it was.
    if (!event->spontaneous())
        PlaceOnScreen();
    QWidget::showEvent(event);
    {
        const QSignalBlocker block(Density);
        Density->setChecked(view_.Density());
    }
    ShowCounts();
    if (Tabs->currentIndex() == 1)
        RefreshStatistics();
}
