#pragma once
// The filter window: a non-modal window beside the map with the criteria of
// the ride filter on its first tab and, on its second, the statistics of
// the rides shown, in sortable tables and a chart of kilometres per year.
// It edits the route view and mirrors it: every change of a criterion
// applies at once and is remembered for the next run. It opens at the size
// its content asks for, beside the main window (window_placement.h), and its
// place is remembered as well.
#include "ridemap/core/ride_filter.h"
#include "ridemap/core/ride_statistics.h"

#include <QTimer>
#include <QWidget>

#include <array>
#include <vector>

class RouteView;
class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTabWidget;

class QChartView;

class FilterWindow : public QWidget {
    Q_OBJECT
public:
    FilterWindow(RouteView& view, QWidget* parent);
    ~FilterWindow() override;

    const RideFilter& Filter() const;
    // Applies the filter to the map, as a change in the window does;
    // remembers it unless told not to.
    void SetFilter(const RideFilter& filter, bool remember = true);
    // Back to no filter and no density: the map's default view.
    void Reset();
    // The statistics of the rides shown, brought up to date.
    const RideStatistics& Statistics();
    const CatalogueFacts& Facts() const;
    // Shows the statistics tab, laid out at the window's size.
    void ShowStatisticsTab();

    QTabWidget* Tabs;
    // The rows of the criteria, made from FilterCriteria().
    QComboBox* YearFrom = nullptr;
    QComboBox* YearTo = nullptr;
    std::array<QCheckBox*, kRideKinds.size()> Kinds{};  // in the order of kRideKinds
    QSpinBox* KmFrom = nullptr;
    QSpinBox* KmTo = nullptr;
    QLineEdit* Rider = nullptr;
    QLineEdit* Name = nullptr;
    QCheckBox* Density;  // the map's density view
    QLabel* Shown;
    QPushButton* ResetButton;
    QPushButton* ExportButton;
    QLabel* Totals;
    QTableWidget* YearTable;
    QTableWidget* RiderTable;
    QChartView* Chart;

    // Its frame size as its content asks for it; the screen may cut it.
    QSize ContentSize() const;

signals:
    // "Экспорт…": the rides shown are to be written to a file.
    void exportRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    // The widgets of one criterion's row; those of its kind are set.
    struct CriterionRow {
        const FilterCriterion* criterion;
        QComboBox* fromYear = nullptr;
        QComboBox* toYear = nullptr;
        QSpinBox* from = nullptr;
        QSpinBox* to = nullptr;
        QLineEdit* text = nullptr;
    };

    QWidget* MakeCriteriaTab();
    void AddCriterionRow(QFormLayout* form, const FilterCriterion& criterion);
    QWidget* MakeStatisticsTab();
    void ReadCriteria();
    void ShowCriteria();
    void ViewChanged();
    void ShowCounts();
    void RefreshStatistics();
    void FillTables(const RideStatistics& stats);
    void FillChart(const RideStatistics& stats);
    void YearDoubleClicked(int row);
    void RiderDoubleClicked(int row);
    void FillYearCombo(QComboBox* combo, int year);
    void PlaceOnScreen();
    void RememberPlace();

    RouteView& view_;
    std::vector<CriterionRow> rows_;
    bool tablesDirty_ = true;
    bool showingCriteria_ = false;
    RideFilter shownFilter_;  // what the rows show
    QTimer placeMoved_;  // a drag's last move is remembered, not each one
};
