#pragma once

#include <memory>

#include <QObject>
#include <QString>

#include "core/matching/StampSettings.h"

class QSettings;

namespace kn {

// The user's settings that both workflows share: the matching settings
// (stored as JSON under "settings" on every assignment, read once at the
// start; undecodable ones give way to the defaults), and the settings file
// itself for the keys a workflow keeps of its own.
//
// Made by the application before either workflow's model and kept until both
// are gone; the models and the settings sheet take it by reference, so that
// neither workflow reaches the other for it. Main thread only.
class SettingsStore : public QObject {
    Q_OBJECT

public:
    // An empty file means the user's own "Kestrelon" settings; tests and
    // benchmarks give an INI file of their own.
    explicit SettingsStore(const QString& settingsFile = {}, QObject* parent = nullptr);
    ~SettingsStore() override;
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    const StampSettings& settings() const { return settings_; }
    // Stored on every call, also when nothing changed; settingsChanged only
    // follows a real change.
    void setSettings(const StampSettings& settings);

    // The settings file, for a workflow's own keys ("dryRun", "steadyFirst").
    QSettings& values() { return *values_; }

Q_SIGNALS:
    void settingsChanged();

private:
    StampSettings load() const;
    void save();

    std::unique_ptr<QSettings> values_;
    StampSettings settings_;
};

} // namespace kn
