#pragma once
// The filter remembered in the user's settings from one run to the next, as
// the options that --filter takes.
#include "ridemap/core/ride_filter.h"

// Where the viewer keeps what it remembers: QSettings' organisation and
// application.
inline constexpr char kSettingsOrganisation[] = "ridesuite";
inline constexpr char kSettingsApplication[] = "ridemap";

// Whether filters are read from and written to the user's settings; the
// render mode turns it off so that its pictures depend on its options only.
void SetFilterRemembering(bool on);
bool FilterRemembering();
// The filter remembered from the last run; empty when there is none, when
// remembering is off, or when what was remembered no longer reads (it was
// written by another version): then the default view is the safe start.
RideFilter RememberedFilter();
void RememberFilter(const RideFilter& filter);
