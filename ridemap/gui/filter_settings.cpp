#include "ridemap/gui/filter_settings.h"

#include "ridemap/gui/qt_text.h"

#include <QSettings>
#include <QStringList>

namespace {

constexpr char kSettingsKey[] = "filter/options";

bool remembering = true;

}  // namespace

void SetFilterRemembering(bool on) { remembering = on; }
bool FilterRemembering() { return remembering; }

RideFilter RememberedFilter()
{
    RideFilter filter;
    if (!remembering)
        return filter;
    QSettings settings(QString::fromUtf8(kSettingsOrganisation), QString::fromUtf8(kSettingsApplication));
    for (const QString& option : settings.value(QString::fromUtf8(kSettingsKey)).toStringList())
        if (!ApplyFilterOption(filter, option.toUtf8().toStdString()).empty())
            return RideFilter{};
    return filter;
}

void RememberFilter(const RideFilter& filter)
{
    if (!remembering)
        return;
    QSettings settings(QString::fromUtf8(kSettingsOrganisation), QString::fromUtf8(kSettingsApplication));
    QStringList options;
    for (const std::string& option : FilterOptions(filter))
        options << Utf8(option);
    if (options.isEmpty())
        settings.remove(QString::fromUtf8(kSettingsKey));
    else
        settings.setValue(QString::fromUtf8(kSettingsKey), options);
}
