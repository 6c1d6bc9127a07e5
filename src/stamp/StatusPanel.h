#pragma once

#include <vector>

#include "stamp/StatusTexts.h"
#include "ui/style/Card.h"
#include "ui/widgets/CoalescedCall.h"

class QLabel;
class QVBoxLayout;
class QWidget;

namespace kn {

class AppModel;
class LinearProgress;
class SymbolCircle;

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

private:
    void refresh();
    void showIssues(std::vector<IssueRow> issues);
    void showCounters(const std::vector<StatusCounter>& counters);

    AppModel& model_;
    SymbolCircle* icon_;
    QLabel* headline_;
    QLabel* hint_;
    QWidget* figures_;
    QLabel* percent_;
    QLabel* remaining_;
    QWidget* counters_;
    std::vector<QLabel*> counterNumbers_;
    std::vector<QLabel*> counterLabels_;
    LinearProgress* progress_;
    QWidget* issueBox_;
    QVBoxLayout* issueRows_;
    std::vector<IssueRow> issues_;
    CoalescedCall refresh_;
};

} // namespace kn
