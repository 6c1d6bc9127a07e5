#pragma once

#include <vector>

#include "stamp/views/StatusTexts.h"
#include "ui/style/Card.h"
#include "ui/widgets/CoalescedCall.h"

class QVBoxLayout;
class QWidget;

namespace kn {

class AppModel;
class ClampedLabel;
class LinearProgress;
class SymbolCircle;
class SymbolView;

// The card under the drop zones that says where the workflow stands: a phase
// icon (pulsing while busy), a headline and a hint; the percentage and time
// left while analysing or stamping, with a progress bar; the three counters
// once results exist; and a box of up to eight findings (master audio
// problems, clips that need attention, stamped files not read back), the rest
// only counted. Read-only: it follows the model and calls nothing.
// Main thread only.
class StatusPanel : public Card {
    Q_OBJECT
public:
    explicit StatusPanel(AppModel& model, QWidget* parent = nullptr);

    // The findings shown now, in order (all of them, also those only counted).
    const std::vector<IssueRow>& issues() const { return issues_; }

    // Shows the model as it stands now (done by itself on the next pass of
    // the loop after a change, or at most every CoalescedCall::kViewIntervalMs).
    void refresh();

private:
    // One row of the issue box: the severity's symbol and the text.
    struct IssueLine {
        QWidget* row = nullptr;
        SymbolView* icon = nullptr;
        ClampedLabel* text = nullptr;
    };
    IssueLine makeIssueLine();
    void showIssues(std::vector<IssueRow> issues);
    void showCounters(const std::vector<StatusCounter>& counters);

    AppModel& model_;
    SymbolCircle* icon_;
    ClampedLabel* headline_;
    ClampedLabel* hint_;
    QWidget* figures_;
    ClampedLabel* percent_;
    ClampedLabel* remaining_;
    QWidget* counters_;
    std::vector<ClampedLabel*> counterNumbers_;
    std::vector<ClampedLabel*> counterLabels_;
    LinearProgress* progress_;
    QWidget* issueBox_;
    QVBoxLayout* issueRows_;
    ClampedLabel* more_;
    std::vector<IssueLine> issueLines_;
    std::vector<IssueRow> issues_;
    CoalescedCall refresh_;
};

} // namespace kn
