#include "modelkit/SettingsStore.h"

#include <QByteArray>
#include <QSettings>
#include <QVariant>

#include "core/text/Json.h"

namespace kn {

namespace {

const QString kSettingsKey = QStringLiteral("settings");

} // namespace

SettingsStore::SettingsStore(const QString& settingsFile, QObject* parent) : QObject(parent)
{
    if (settingsFile.isEmpty())
        values_ = std::make_unique<QSettings>(QStringLiteral("Kestrelon"), QStringLiteral("Kestrelon"));
    else
        values_ = std::make_unique<QSettings>(settingsFile, QSettings::IniFormat);
    settings_ = load();
}

SettingsStore::~SettingsStore()
{
    values_->sync();
}

StampSettings SettingsStore::load() const
{
    const QVariant stored = values_->value(kSettingsKey);
    if (!stored.isValid())
        return {};
    try {
        const QByteArray bytes = stored.toByteArray();
        return Json::parse(bytes.constData(), bytes.constData() + bytes.size()).get<StampSettings>();
    } catch (const std::exception&) {
        // Undecodable settings give way to the defaults, silently; the stored
        // value stays until the settings next change.
        return {};
    }
}

void SettingsStore::save()
{
    std::string bytes;
    try {
        bytes = Json(settings_).dump();
    } catch (const std::exception&) {
        return; // a typed start that is not UTF-8 cannot be encoded; nothing is stored
    }
    values_->setValue(kSettingsKey, QByteArray::fromStdString(bytes));
}

void SettingsStore::setSettings(const StampSettings& settings)
{
    const bool changed = !(settings == settings_);
    settings_ = settings;
    save();
    if (changed)
        emit settingsChanged();
}

} // namespace kn
