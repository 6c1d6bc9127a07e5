#pragma once

#include <cstdint>
#include <optional>

#include <QDialog>

#include "core/matching/StampSettings.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QSlider;
class QWidget;

namespace kn {

class SettingsStore;
class Stepper;
class ToggleSwitch;

// The sheet "Matching Settings": edits the shared matching settings, which
// both workflows use. The confidence slider, the timecode correction and the
// three pickers of matching write into the store at every change (saved at
// once); the timecode source, its typed start, the channel and the LTC switch
// are edited here and written only by "Done". "Cancel" (also Escape and
// closing the sheet) puts back the settings as they were when the sheet was
// shown; "Reset to Defaults" writes the defaults and keeps the sheet open.
//
// Loading the controls never writes the store. A stored value the controls do
// not offer (a channel above 8, a window length not in the list, a threshold
// between the slider's steps) is shown and kept until the user picks another.
// Main thread only.
class SettingsView : public QDialog {
    Q_OBJECT
public:
    explicit SettingsView(SettingsStore& store, QWidget* parent = nullptr);

    // The view state (written to the store by "Done").
    int sourceKind() const { return sourceKind_; } // 0 the master audio, 1 typed, 2 earliest file's clock
    const QString& manualTC() const { return manualTC_; }
    int64_t track() const { return track_; }        // 0 automatic, else the channel
    bool useLTC() const { return useLTC_; }
    const std::optional<StampSettings>& original() const { return original_; }

    // "60%": the threshold as a whole percentage, cut.
    static QString thresholdText(double threshold);
    // "1 frame", "-2 frames", "0 frames".
    static QString offsetText(double frames);
    // The footer of "Timecode source" for the view state.
    static QString sourceFooter(int sourceKind, bool useLTC);

    // The sheet's own steps, as its buttons run them.
    void loadState();
    void apply();
    void resetToDefaults();

public Q_SLOTS:
    // "Done": apply, then close.
    void accept() override;
    // "Cancel", Escape, closing: the settings from before, then close.
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildConfidence(QWidget* form);
    void buildSource(QWidget* form);
    void buildMatching(QWidget* form);
    // The controls bound to the store follow its settings (quietly).
    void showStoredSettings();
    // The controls of the view state follow it (quietly).
    void showViewState();
    void writeLive(const StampSettings& settings);
    void fitContent();

    SettingsStore& store_;
    QString manualTC_ = QStringLiteral("01:00:00:00");
    int sourceKind_ = 0;
    int64_t track_ = 0;
    bool useLTC_ = true;
    std::optional<StampSettings> original_;

    QSlider* threshold_ = nullptr;
    QLabel* thresholdLabel_ = nullptr;
    ToggleSwitch* useLTCSwitch_ = nullptr;
    QComboBox* source_ = nullptr;
    QWidget* manualRow_ = nullptr;
    QLineEdit* manualField_ = nullptr;
    Stepper* offset_ = nullptr;
    QLabel* sourceFooter_ = nullptr;
    QComboBox* trackPicker_ = nullptr;
    QComboBox* prefer_ = nullptr;
    QComboBox* dropFrame_ = nullptr;
    QComboBox* window_ = nullptr;
};

} // namespace kn
