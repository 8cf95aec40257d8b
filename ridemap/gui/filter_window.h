#pragma once
// The filter window: a non-modal window beside the map with the criteria of
// the ride filter on its first tab and, on its second, the statistics of
// the rides shown, in sortable tables and a chart of kilometres per year.
// Every change of a criterion applies at once; the last filter is
// remembered in the user's settings for the next run.
#include "ridemap/core/ride_filter.h"
#include "ridemap/core/ride_statistics.h"

#include <QWidget>

#include <array>
#include <memory>

class TForm1;
class QCheckBox;
class QComboBox;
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
    FilterWindow(TForm1& form, QWidget* parent);

    const RideFilter& Filter() const { return filter_; }
    // Applies the filter to the map and shows it in the criteria; remembers
    // it unless told not to.
    void SetFilter(const RideFilter& filter, bool remember = true);
    // Back to no filter: the map's default view.
    void Reset();
    // The statistics of the rides shown, brought up to date.
    const RideStatistics& Statistics();
    const CatalogueFacts& Facts() const { return *facts_; }
    // Shows the statistics tab, laid out at the window's size.
    void ShowStatisticsTab();

    QTabWidget* Tabs;
    QComboBox* YearFrom;
    QComboBox* YearTo;
    std::array<QCheckBox*, 6> Kinds;  // in the order of kRideKinds
    QSpinBox* KmFrom;
    QSpinBox* KmTo;
    QLineEdit* Rider;
    QLineEdit* Name;
    QCheckBox* Density;  // the map's density view
    QLabel* Shown;
    QPushButton* ResetButton;
    QLabel* Totals;
    QTableWidget* YearTable;
    QTableWidget* RiderTable;
    QChartView* Chart;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ReadCriteria();
    void ShowCriteria();
    void ShowCounts();
    void RefreshStatistics();
    void YearDoubleClicked(int row);
    void RiderDoubleClicked(int row);
    void FillYearCombo(QComboBox* combo, int year);

    TForm1& form_;
    std::shared_ptr<const CatalogueFacts> facts_;
    RideFilter filter_;
    RideStatistics statistics_;
    bool statisticsDirty_ = true;
    bool showingCriteria_ = false;
};

// Whether filters are read from and written to the user's settings; the
// render mode turns it off so that its pictures depend on its options only.
void SetFilterRemembering(bool on);
bool FilterRemembering();
// The filter remembered from the last run; empty when there is none or
// remembering is off.
RideFilter RememberedFilter();
void RememberFilter(const RideFilter& filter);
